#!/usr/bin/env bash
# The three ways to sign, each on the small exe: a PKCS#12 file, a key in a
# SoftHSM token (PKCS#11), and a signing command (tests/sign/fake_signer.sh);
# each as it should succeed, time-stamped by a loopback server, and as each
# should fail. A failure says why, names no secret and leaves nothing under
# the signed file's name. The PIN is watched for on every command line.
# Usage: ways_test.sh EXE SOURCE_DIR WORK_DIR
set -uo pipefail
usage="usage: ways_test.sh EXE SOURCE_DIR WORK_DIR"
exe=${1:?$usage}
source=${2:?$usage}
work=${3:?$usage}/ways
# shellcheck source=tests/sign/common.sh
. "$source/tests/sign/common.sh"

# A mistyped PIN or password is as secret as the right one.
wrong_secret="mistyped-$RANDOM$RANDOM"
start_tsa
make_token
make_pfx maker -addext extendedKeyUsage=codeSigning
make_pfx other -addext extendedKeyUsage=codeSigning
make_pfx plain -addext extendedKeyUsage=emailProtection
# Only sign.sh, which the test hands the secret to, and the signing command
# (with what it runs) may hold it in their environments.
watch_entry='scripts/sign\.sh ' watch_holder='tests/sign/fake_signer\.sh'
start_watch "$wrong_secret"

# $1: what the case is, $2: signed or refused, $3: text the output must hold
# (a regular expression over all its lines), then the settings as NAME=VALUE. Every other
# signing setting is unset; SIGN_PASSWORD stays the PIN unless a case sets it.
run_case() {
    local name=$1 expected=$2 says=$3 out="$work/out/$1.exe" output status=0 setting
    shift 3
    mkdir -p "$work/out"
    echo "an earlier build's file" >"$out"
    output=$(
        unset SIGN_CERT SIGN_PKCS11_MODULE SIGN_KEY SIGN_CHAIN SIGN_COMMAND SIGN_TIMESTAMP_URL FAKE_SIGNER_PFX
        export SIGN_NAME="Launcher Test" SIGN_TSA_CAFILE=$tsa_cert SIGN_PASSWORD
        for setting in "$@"; do export "${setting?}"; done
        "$source/scripts/sign.sh" "$exe" "$out" 2>&1
    ) || status=$?
    [[ $output == *"$SIGN_PASSWORD"* || $output == *"$wrong_secret"* ]] && fail "$name: a secret appeared in the output"
    ls "$work/out/" | grep -q '\.partial' && fail "$name: a partial file was left: $(ls "$work/out")"
    rm -f "$work/out/"*.partial*
    grep -qzE "$says" <<<"$output" || fail "$name: the output does not say '$says': $output"
    if [ "$expected" = refused ]; then
        [ "$status" -ne 0 ] || fail "$name: signing succeeded: $output"
        [ -e "$out" ] && fail "$name: a file was left under the signed name"
    else
        [ "$status" -eq 0 ] || fail "$name: signing failed: $output"
        cmp -s "$exe" "$out" && fail "$name: the signed file equals the unsigned one"
    fi
    return 0
}
# $1: case, $2: signer certificate; the stamp must be the loopback server's.
signed_by() {
    verifies "$work/out/$1.exe" "$2" "$tsa_cert" || fail "$1: the file does not verify against $2 and the loopback TSA"
}

token=("SIGN_PKCS11_MODULE=$softhsm_module" "SIGN_KEY=$key_uri" "SIGN_CHAIN=$work/signer.pem")
stamp="SIGN_TIMESTAMP_URL=$tsa_url"
# Relative to the top of the source tree, as a maker's own script would be.
command="SIGN_COMMAND=tests/sign/fake_signer.sh"
service=("FAKE_SIGNER_PFX=$work/maker.pfx" "$stamp")

run_case pkcs12 signed "signed .* with $work/maker.pfx, time-stamped" "SIGN_CERT=$work/maker.pfx" "$stamp"
signed_by pkcs12 "$work/maker.pem"
run_case pkcs12-wrong-password refused "could not sign with" "SIGN_CERT=$work/maker.pfx" "SIGN_PASSWORD=$wrong_secret"
run_case token signed "signed .* with pkcs11:.*time-stamped" "${token[@]}" "$stamp"
signed_by token "$work/signer.pem"
run_case token-wrong-pin refused "PIN incorrect" "${token[@]}" "$stamp" "SIGN_PASSWORD=$wrong_secret"
run_case token-missing-module refused "module $work/no-such-module.so does not exist" "${token[@]}" \
    "SIGN_PKCS11_MODULE=$work/no-such-module.so"
run_case token-no-such-key refused "not found" "${token[@]}" "SIGN_KEY=pkcs11:token=$token_label;object=nobody;type=private"
run_case token-no-chain refused "needs SIGN_CHAIN" "${token[@]}" SIGN_CHAIN=
run_case token-no-timestamp-server refused "Time-Stamp|timestamp" "${token[@]}" SIGN_TIMESTAMP_URL=http://127.0.0.1:9/
run_case command signed "signed .* with SIGN_COMMAND, time-stamped" "$command signs" "${service[@]}" \
    "SIGN_CHAIN=$work/maker.pem"
signed_by command "$work/maker.pem"
run_case command-fails refused "the request was refused.*exited with status 3" "$command fails" "${service[@]}"
run_case command-copies refused "not signed" "$command copies" "${service[@]}"
run_case command-writes-nothing refused "wrote no signed file" "$command nothing" "${service[@]}"
run_case command-other-file refused "not .* apart from its signature" "$command other-file" "${service[@]}"
run_case command-tampers refused "changed after it was signed" "$command tampers" "${service[@]}"
run_case command-forges refused "does not verify with its certificate's public key" "$command forges" \
    "FAKE_SIGNER_PFX=$work/maker.pfx"
run_case command-borrows-stamp refused "time stamp was made over some other signature" "$command borrows-stamp" \
    "${service[@]}" "FAKE_SIGNER_STAMPED=$work/out/pkcs12.exe"
run_case command-other-signer refused "not the first certificate of $work/maker.pem" "$command signs" \
    "FAKE_SIGNER_PFX=$work/other.pfx" "SIGN_CHAIN=$work/maker.pem"
run_case command-not-code-signing refused "not for code signing" "$command signs" "FAKE_SIGNER_PFX=$work/plain.pfx"
run_case command-changes-in refused "not .* apart from its signature" "$command changes-in" "${service[@]}"
run_case command-links-out refused "left its output as a symbolic link" "$command links-out" "${service[@]}" \
    "FAKE_SIGNER_ELSEWHERE=$work/elsewhere.exe"
rm -f "$work/rewritten" "$work/rewritten.held"
# Without a time stamp to add, the file the command left is the one checked.
run_case command-rewrites-later signed "signed .* with SIGN_COMMAND" "$command rewrites-later" \
    "FAKE_SIGNER_PFX=$work/maker.pfx" "FAKE_SIGNER_REWRITES=$work/rewritten"
wait_for_file "$work/rewritten" "the signing command's process to rewrite its output" &&
    { "$python" "$source/scripts/check_signature.py" "$work/out/command-rewrites-later.exe" --unsigned "$exe" \
        >/dev/null 2>&1 ||
        fail "command-rewrites-later: what the command rewrote after the check reached the signed file"; }
run_case command-prints-password signed "logging in with \[secret\].*password \[secret\] accepted" \
    "$command prints-password" "${service[@]}"
run_case command-traces signed "\[secret\]" "$command traces" "${service[@]}"
rm -f "$work/hung-pids"
run_case command-hangs refused "SIGN_COMMAND \(tests/sign/fake_signer.sh hangs\) did not finish within 3 s" \
    "$command hangs" "${service[@]}" SIGN_TIMEOUT=3 "FAKE_SIGNER_PIDS=$work/hung-pids"
while read -r pid; do
    # An ended process whose parent ended first may stay a zombie here.
    state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != Z ] && fail "command-hangs: the command's process $pid still runs"
done <"$work/hung-pids"
run_case pin-value-in-key refused "SIGN_KEY holds a PIN" "${token[@]}" "SIGN_KEY=$key_uri;pin-value=$SIGN_PASSWORD"
run_case pin-source-in-key refused "SIGN_KEY holds a PIN" "${token[@]}" "SIGN_KEY=$key_uri?PIN-Source=$work/pin.txt"
# A server that takes the query and never answers: the time limit ends the
# signing, and names the server.
rm -rf "$work/silent"
"$python" "$source/tests/sign/tsa_server.py" "$work/silent" silent 2>>"$work/tsa.log" &
helper_pids+=($!)
wait_for_file "$work/silent/port" "the silent time-stamp server to listen" || exit 1
silent_url="http://127.0.0.1:$(cat "$work/silent/port")"
asked() { # how many queries the silent server took
    if [ -e "$work/silent/asked" ]; then wc -l <"$work/silent/asked"; else echo 0; fi
}
run_case timestamp-server-hangs refused "did not finish within 3 s \(time-stamp server $silent_url\)" \
    "SIGN_CERT=$work/maker.pfx" "SIGN_TIMESTAMP_URL=$silent_url" SIGN_TIMEOUT=3
# A server on the path to a real one that answers with a stamp of its own,
# signed by a certificate that is not for time stamping: refused, even with
# that certificate as the trust anchor.
rm -rf "$work/rogue"
"$python" "$source/tests/sign/tsa_server.py" "$work/rogue" not-for-time-stamping 2>>"$work/tsa.log" &
helper_pids+=($!)
wait_for_file "$work/rogue/port" "the rogue time-stamp server to listen" || exit 1
run_case rogue-timestamp-server refused "is not for time stamping" "SIGN_CERT=$work/maker.pfx" \
    "SIGN_TIMESTAMP_URL=http://127.0.0.1:$(cat "$work/rogue/port")" "SIGN_TSA_CAFILE=$work/rogue/tsa.pem"
# Stopped while the server does not answer: nothing under the signed name,
# no partial file, no osslsigncode left. Started with job control, so that a
# background job takes SIGINT too.
for signal in TERM INT HUP; do
    out=$work/out/stopped-$signal.exe
    echo "an earlier build's file" >"$out"
    asked=$(asked)
    set -m
    SIGN_PASSWORD=$SIGN_PASSWORD SIGN_NAME="Launcher Test" SIGN_CERT=$work/maker.pfx SIGN_TIMESTAMP_URL=$silent_url \
        "$source/scripts/sign.sh" "$exe" "$out" >"$work/stopped.log" 2>&1 &
    signer=$!
    set +m
    deadline=$((SECONDS + 30))
    until [ "$(asked)" -gt "$asked" ] || [ $SECONDS -ge $deadline ]; do
        sleep 0.1
    done
    kill -s "$signal" "$signer"
    wait "$signer" && fail "stopped by SIG$signal: sign.sh exited 0"
    sleep 0.5
    [ -e "$out" ] && fail "stopped by SIG$signal: a file was left under the signed name"
    ls "$work/out/" | grep -q '\.partial' && fail "stopped by SIG$signal: a partial file was left: $(ls "$work/out")"
    # The name given to grep in a file, so that grep's own command line does
    # not hold it.
    workers=$(grep -lF -f <(printf '%s\n' "$out.partial") /proc/[0-9]*/cmdline 2>/dev/null)
    [ -z "$workers" ] || fail "stopped by SIG$signal: a process still works on $out: $workers"
    grep -q "stopped by SIG$signal" "$work/stopped.log" || fail "stopped by SIG$signal: it does not say so: $(cat "$work/stopped.log")"
done
# Killed outright, it can clean nothing up; the earlier build's file is gone
# all the same, as the signed name goes when signing starts. What it left
# running is ended here, by process id.
out=$work/out/killed.exe
echo "an earlier build's file" >"$out"
asked=$(asked)
SIGN_PASSWORD=$SIGN_PASSWORD SIGN_NAME="Launcher Test" SIGN_CERT=$work/maker.pfx SIGN_TIMESTAMP_URL=$silent_url \
    "$source/scripts/sign.sh" "$exe" "$out" >/dev/null 2>&1 &
signer=$!
deadline=$((SECONDS + 30))
until [ "$(asked)" -gt "$asked" ] || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
kill -KILL "$signer"
wait "$signer" 2>/dev/null
[ -e "$out" ] && fail "killed: the earlier build's file is still under the signed name"
for leftover in $(grep -lF -f <(printf '%s\n' "$out.partial") /proc/[0-9]*/cmdline 2>/dev/null); do
    leftover=${leftover#/proc/}
    kill "${leftover%/cmdline}" 2>/dev/null
done
rm -rf "$out".partial.*
run_case two-ways refused "exactly one way.*SIGN_CERT SIGN_COMMAND" "SIGN_CERT=$work/maker.pfx" "$command signs"
stop_watch

[ "$failures" -eq 0 ] && echo "signing ways checks passed"
exit "$failures"
