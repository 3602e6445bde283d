#!/usr/bin/env bash
# The three ways to sign, each on the small exe: a PKCS#12 file, a key in a
# SoftHSM token (PKCS#11), and a signing command (tests/sign/fake_signer.sh);
# each as it should succeed, time-stamped by a loopback server, and as each
# should fail. A failure says why, names no secret and leaves nothing under
# the signed file's name, nor a private folder, nor a process. The PIN is
# watched for on every command line.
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
# A certificate issued by a CA through an intermediate, in PKCS#12 files
# with its chain to the root and without the root.
ca() { # $1: name, $2: issuer's name or empty for a root, then openssl x509 extensions, one a line
    local name=$1 issuing=(-key "$work/ca/$1.key")
    [ -n "$2" ] && issuing=(-CA "$work/ca/$2.pem" -CAkey "$work/ca/$2.key")
    shift 2
    printf '%s\n' "$@" >"$work/ca/$name.ext"
    if ! openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Launcher Test $name" -keyout "$work/ca/$name.key" \
        -out "$work/ca/$name.csr" >/dev/null 2>&1 ||
        ! openssl x509 -req -in "$work/ca/$name.csr" -days 2 -sha256 -set_serial "$RANDOM" \
            -extfile "$work/ca/$name.ext" "${issuing[@]}" -out "$work/ca/$name.pem" >/dev/null 2>&1; then
        echo "FAIL: openssl could not make $name"
        exit 1
    fi
}
mkdir -p "$work/ca"
ca root '' basicConstraints=critical,CA:TRUE keyUsage=critical,keyCertSign,cRLSign
ca intermediate root basicConstraints=critical,CA:TRUE,pathlen:0 keyUsage=critical,keyCertSign,cRLSign
ca issued intermediate basicConstraints=critical,CA:FALSE keyUsage=critical,digitalSignature extendedKeyUsage=codeSigning
for chain in to-root without-root; do
    cat "$work/ca/intermediate.pem" >"$work/ca/$chain.pem"
    [ "$chain" = to-root ] && cat "$work/ca/root.pem" >>"$work/ca/$chain.pem"
    openssl pkcs12 -export -inkey "$work/ca/issued.key" -in "$work/ca/issued.pem" -certfile "$work/ca/$chain.pem" \
        -out "$work/ca/$chain.pfx" -passout env:SIGN_PASSWORD >/dev/null 2>&1 || { echo "FAIL: openssl pkcs12"; exit 1; }
done
# Only sign.sh, which the test hands the secret to, and the signing command
# (with what it runs) may hold it in their environments.
watch_entry='scripts/sign\.sh ' watch_holder='tests/sign/fake_signer\.sh'
start_watch "$wrong_secret"

# $1: what the case is, $2: signed or refused, $3: text the output must hold
# (a regular expression over all its lines), then the settings as NAME=VALUE. Every other
# signing setting is unset; SIGN_PASSWORD stays the PIN unless a case sets it.
# The private folders go to $work/tmp, which must be empty again after it.
# Set for one case: script, the sign.sh to run; from, the folder to run it in,
# with the input and the signed file named relative to it (input, and the
# case's name).
run_case() {
    local name=$1 expected=$2 says=$3 out="$work/out/$1.exe" output status=0 setting
    shift 3
    mkdir -p "$work/out" "$work/tmp"
    echo "an earlier build's file" >"$out"
    output=$(
        unset SIGN_CERT SIGN_PKCS11_MODULE SIGN_KEY SIGN_CHAIN SIGN_COMMAND SIGN_TIMESTAMP_URL FAKE_SIGNER_PFX
        # shellcheck disable=SC2030 # the settings of this one case
        export SIGN_NAME="Launcher Test" SIGN_TSA_CAFILE=$tsa_cert SIGN_PASSWORD TMPDIR=$work/tmp
        for setting in "$@"; do export "${setting?}"; done
        if [ -n "${from:-}" ]; then
            cd "$from" && "${script:-$source/scripts/sign.sh}" "${input:?}" "$name.exe" 2>&1
        else
            "${script:-$source/scripts/sign.sh}" "$exe" "$out" 2>&1
        fi
    ) || status=$?
    [[ $output == *"$SIGN_PASSWORD"* || $output == *"$wrong_secret"* ]] && fail "$name: a secret appeared in the output"
    compgen -G "$work/out/*.partial*" >/dev/null && fail "$name: a partial file was left: $(ls "$work/out")"
    rm -rf "$work/out/"*.partial*
    [ -z "$(ls -A "$work/tmp")" ] || fail "$name: a private folder was left: $(ls -A "$work/tmp")"
    rm -rf "${work:?}/tmp/"*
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
# The processes named in a file of process ids that still run; one whose
# parent ended first may stay a zombie here, which runs no more.
still_running() { # $1: the file
    local pid state
    while read -r pid; do
        state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1)
        [ -n "$state" ] && [ "$state" != Z ] && echo "$pid"
    done <"$1"
}
# Fails the case when a process named in the file still runs, and ends it.
none_left() { # $1: the case, $2: the file of process ids, $3: whose they are
    local left
    left=$(still_running "$2")
    [ -z "$left" ] && return 0
    fail "$1: $3 processes $left still run"
    xargs kill <<<"$left" 2>/dev/null
}
# $1: case, $2: signer certificate; the stamp must be the loopback server's.
signed_by() {
    verifies "$work/out/$1.exe" "$2" "$tsa_cert" || fail "$1: the file does not verify against $2 and the loopback TSA"
}

token=("SIGN_PKCS11_MODULE=$softhsm_module" "SIGN_KEY=$key_uri" "SIGN_CHAIN=$work/signer.pem")
stamp="SIGN_TIMESTAMP_URL=$tsa_url"
# Relative to the top of the source tree, as a maker's own script would be.
command="SIGN_COMMAND=tests/sign/fake_signer.sh"
service=("FAKE_SIGNER_PFX=$work/maker.pfx" "SIGN_CHAIN=$work/maker.pem" "$stamp")
# Not stamped, so that what the command wrote is what is checked: a stamp is
# added only when the check says there is none.
unstamped=("FAKE_SIGNER_PFX=$work/maker.pfx" "SIGN_CHAIN=$work/maker.pem")
# The osslsigncode stand-in, first on PATH.
mkdir -p "$work/standin"
ln -sf "$source/tests/sign/osslsigncode_standin.sh" "$work/standin/osslsigncode"
standin=("PATH=$work/standin:$PATH" "STANDIN_REAL=$(command -v osslsigncode)")
# The one maker certificate must have signed, whichever way signed: the
# refusal names it and the one that did sign.
both_named="Launcher Test other.*Launcher Test maker|Launcher Test maker.*Launcher Test other"

run_case pkcs12 signed "signed .* with $work/maker.pfx, time-stamped" "SIGN_CERT=$work/maker.pfx" "$stamp"
signed_by pkcs12 "$work/maker.pem"
# The chain must run to the root, or osslsigncode finds no anchor for it.
run_case pkcs12-issued-by-a-ca signed "signed .* with $work/ca/to-root.pfx, time-stamped" "SIGN_CERT=$work/ca/to-root.pfx" \
    "$stamp"
signed_by pkcs12-issued-by-a-ca "$work/ca/root.pem"
run_case pkcs12-chain-short-of-its-root refused "chain in $work/ca/without-root.pfx must run to its CA's root" \
    "SIGN_CERT=$work/ca/without-root.pfx" "$stamp"
run_case pkcs12-wrong-password refused "could not sign with" "SIGN_CERT=$work/maker.pfx" "SIGN_PASSWORD=$wrong_secret"
run_case pkcs12-other-key refused "$both_named" "SIGN_CERT=$work/maker.pfx" "$stamp" "${standin[@]}" \
    STANDIN=sign-other-key "STANDIN_PFX=$work/other.pfx"
run_case token signed "signed .* with pkcs11:.*time-stamped" "${token[@]}" "$stamp"
signed_by token "$work/signer.pem"
run_case token-wrong-pin refused "PIN incorrect" "${token[@]}" "$stamp" "SIGN_PASSWORD=$wrong_secret"
run_case token-missing-module refused "module $work/no-such-module.so does not exist" "${token[@]}" \
    "SIGN_PKCS11_MODULE=$work/no-such-module.so"
run_case token-no-such-key refused "not found" "${token[@]}" "SIGN_KEY=pkcs11:token=$token_label;object=nobody;type=private"
run_case token-no-chain refused "needs SIGN_PKCS11_MODULE, SIGN_KEY and SIGN_CHAIN; SIGN_CHAIN is empty" "${token[@]}" \
    SIGN_CHAIN=
run_case token-no-timestamp-server refused "Time-Stamp|timestamp" "${token[@]}" SIGN_TIMESTAMP_URL=http://127.0.0.1:9/
run_case command signed "signed .* with SIGN_COMMAND, time-stamped" "$command signs" "${service[@]}"
signed_by command "$work/maker.pem"
run_case command-no-chain refused "SIGN_COMMAND needs SIGN_CHAIN" "$command signs" "${service[@]}" SIGN_CHAIN=
run_case command-own-key refused "$both_named" "$command signs" "${service[@]}" "FAKE_SIGNER_PFX=$work/other.pfx"
run_case command-fails refused "the request was refused.*exited with status 3" "$command fails" "${service[@]}"
run_case command-copies refused "not signed" "$command copies" "${service[@]}"
run_case command-writes-nothing refused "wrote no signed file" "$command nothing" "${service[@]}"
run_case command-other-file refused "not .* apart from its signature" "$command other-file" "${service[@]}"
run_case command-tampers refused "changed after it was signed" "$command tampers" "${service[@]}"
run_case command-forges refused "does not verify with its certificate's public key" "$command forges" \
    "FAKE_SIGNER_PFX=$work/maker.pfx" "SIGN_CHAIN=$work/maker.pem"
run_case command-borrows-stamp refused "time stamp was made over some other signature" "$command borrows-stamp" \
    "${service[@]}" "FAKE_SIGNER_STAMPED=$work/out/pkcs12.exe"
run_case command-not-code-signing refused "not for code signing" "$command signs" "FAKE_SIGNER_PFX=$work/plain.pfx" \
    "SIGN_CHAIN=$work/plain.pem"
run_case command-changes-in refused "not .* apart from its signature" "$command changes-in" "${service[@]}"
run_case command-links-out refused "left its output as a symbolic link" "$command links-out" "${service[@]}" \
    "FAKE_SIGNER_ELSEWHERE=$work/elsewhere.exe"
run_case command-prints-password signed "logging in with \[secret\].*password \[secret\] accepted" \
    "$command prints-password" "${service[@]}"
run_case command-traces signed "\[secret\]" "$command traces" "${service[@]}"
# Named from the caller's folder, the input and the signed file are found
# there, whatever folder the command runs in.
cp "$exe" "$work/unsigned.exe"
from=$work/out input=../unsigned.exe run_case relative-paths signed "signed $work/out/relative-paths.exe with SIGN_COMMAND" \
    "$command signs" "${service[@]}"
signed_by relative-paths "$work/maker.pem"

# Each check alone refuses a case, and must: with the other replaced by a
# stand-in that accepts, the file is refused all the same, for the reason of
# the check left. The stand-in check sits in a copy of the scripts.
mkdir -p "$work/tree/scripts"
cp "$source/scripts/sign.sh" "$source/scripts/sign_step.py" "$work/tree/scripts/"
cp "$source/tests/sign/accepting_check.py" "$work/tree/scripts/check_signature.py"
absolute_command="SIGN_COMMAND=$source/tests/sign/fake_signer.sh"
# Bytes beside the signature, which osslsigncode verify does not mind.
run_case blob-refused-by-the-check refused "unauthenticated blob" "$command blob" "${unstamped[@]}" "${standin[@]}" \
    STANDIN=verify-accepts
script=$work/tree/scripts/sign.sh run_case blob-passes-osslsigncode signed "signed .* with SIGN_COMMAND" \
    "$absolute_command blob" "${unstamped[@]}"
# A byte changed after signing, with the stand-in check.
script=$work/tree/scripts/sign.sh run_case tampered-refused-by-osslsigncode refused \
    "osslsigncode verify refuses it: .*MISMATCH" "$absolute_command tampers" "${unstamped[@]}"
# A signer that is not the maker's, with the stand-in check, and a chain that
# would anchor it: the maker's certificate, pinned by its hash, refuses it.
cat "$work/maker.pem" "$work/other.pem" >"$work/maker-then-other.pem"
script=$work/tree/scripts/sign.sh run_case own-key-refused-by-osslsigncode refused \
    "osslsigncode verify refuses it: .*Leaf hash" "$absolute_command signs" "FAKE_SIGNER_PFX=$work/other.pfx" \
    "SIGN_CHAIN=$work/maker-then-other.pem"
# A stamp osslsigncode cannot verify leaves it at exit status 0; it is
# refused all the same: with anchors that are not the stamp's, and with none
# given, when the system's bundle is the anchors.
for anchors in "$work/other.pem" ''; do
    script=$work/tree/scripts/sign.sh run_case "stamp-refused-by-osslsigncode${anchors:+-other-anchors}" refused \
        "osslsigncode verify refuses it: .*Timestamp Server Signature verification: failed" \
        "$absolute_command signs-stamped" "${unstamped[@]}" "FAKE_SIGNER_TSA=$tsa_url" "SIGN_TSA_CAFILE=$anchors"
done

# A daemon the command leaves is ended as the command ends, before anything
# is taken from the folder it writes in.
rm -f "$work/daemon-pids" "$work/daemon-go"
run_case command-leaves-daemon signed "signed .* with SIGN_COMMAND" "$command leaves-daemon" "${service[@]}" \
    "FAKE_SIGNER_PIDS=$work/daemon-pids" "FAKE_SIGNER_GO=$work/daemon-go"
[ -s "$work/daemon-pids" ] || fail "command-leaves-daemon: the daemon did not start"
none_left command-leaves-daemon "$work/daemon-pids" "the daemon's"
# A service that runs before and after the signing gets the name the command
# writes to: it names neither the signed file's folder nor its name, and what
# the service writes there later leaves the signed file as it was checked.
rm -rf "$work/service"
mkdir -p "$work/service"
# shellcheck disable=SC2016 # the script expands its own arguments
sh -c 'until [ -e "$1/request" ]; do sleep 0.05; done; exec 3<>"$(cat "$1/request")"; touch "$1/held"
    until [ -e "$1/go" ]; do sleep 0.05; done; head -c 4096 /dev/zero >&3; touch "$1/done"' service "$work/service" &
helper_pids+=($!)
run_case command-hands-out signed "signed .* with SIGN_COMMAND" "$command hands-out" "${unstamped[@]}" \
    "FAKE_SIGNER_SERVICE=$work/service" "FAKE_SIGNER_PATHS=$work/service/paths"
if [ -e "$work/service/held" ]; then
    grep -qF -e "$work/out" -e command-hands-out "$work/service/paths" &&
        fail "command-hands-out: the command was told where the file goes: $(cat "$work/service/paths")"
    cp "$work/out/command-hands-out.exe" "$work/shipped.exe"
    touch "$work/service/go"
    wait_for_file "$work/service/done" "the service to write to the command's file" &&
        { cmp -s "$work/shipped.exe" "$work/out/command-hands-out.exe" ||
            fail "command-hands-out: what the service wrote after the check reached the signed file"; }
else
    fail "command-hands-out: the service never held the command's file"
fi

# The time limit ends the signing command and every process it started, in
# its process group or out of it.
rm -f "$work/hung-pids"
run_case command-hangs refused "SIGN_COMMAND \(tests/sign/fake_signer.sh hangs\) did not finish within 3 s" \
    "$command hangs" "${service[@]}" SIGN_TIMEOUT=3 "FAKE_SIGNER_PIDS=$work/hung-pids"
none_left command-hangs "$work/hung-pids" "the command's"
rm -f "$work/hung-pids"
run_case osslsigncode-hangs refused "osslsigncode did not finish within 3 s" "SIGN_CERT=$work/maker.pfx" \
    SIGN_TIMEOUT=3 "${standin[@]}" STANDIN=sign-forks "STANDIN_PIDS=$work/hung-pids"
[ "$(wc -l <"$work/hung-pids")" -eq 3 ] || fail "osslsigncode-hangs: the stand-in did not start its children"
none_left osslsigncode-hangs "$work/hung-pids" "the stand-in's"
run_case pin-value-in-key refused "SIGN_KEY holds a PIN" "${token[@]}" "SIGN_KEY=$key_uri;pin-value=$SIGN_PASSWORD"
run_case pin-source-in-key refused "SIGN_KEY holds a PIN" "${token[@]}" "SIGN_KEY=$key_uri?PIN-Source=$work/pin.txt"
# A server that takes the query and never answers: the time limit ends the
# signing, and names the server.
rm -rf "$work/silent"
"$python" "$source/tests/sign/tsa_server.py" "$work/silent" silent 2>>"$work/tsa.log" &
helper_pids+=($!)
wait_for_file "$work/silent/port" "the silent time-stamp server to listen" || exit 1
silent_url="http://127.0.0.1:$(cat "$work/silent/port")"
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
# Stopped while osslsigncode's stand-in and its children run: nothing under
# the signed name, no partial file, no private folder, none of them left.
# Started with SIGINT at its default: a shell ignores it in a job it starts
# in the background, and in all it starts when it was ignored at its own
# start; sign.sh could not catch it then.
# Killed outright (KILL), sign.sh can clean nothing up, but what runs the
# step sees it go and ends the step all the same; the earlier build's file is
# gone too, as the signed name goes when signing starts.
for signal in TERM INT HUP KILL; do
    out=$work/out/stopped-$signal.exe
    echo "an earlier build's file" >"$out"
    rm -f "$work/stopped-pids"
    (
        # shellcheck disable=SC2031 # the settings of this one run
        export TMPDIR="$work/tmp" SIGN_PASSWORD SIGN_NAME="Launcher Test" SIGN_CERT="$work/maker.pfx" STANDIN=sign-forks \
            STANDIN_PIDS="$work/stopped-pids" "${standin[@]}"
        exec env --default-signal=INT "$source/scripts/sign.sh" "$exe" "$out"
    ) >"$work/stopped.log" 2>&1 &
    signer=$!
    deadline=$((SECONDS + 30))
    until [ "$(wc -l 2>/dev/null <"$work/stopped-pids")" = 3 ] || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
    kill -s "$signal" "$signer"
    wait "$signer" 2>/dev/null && fail "stopped by SIG$signal: sign.sh exited 0"
    [ -e "$out" ] && fail "stopped by SIG$signal: a file was left under the signed name"
    # What the step left ends within its grace time.
    deadline=$((SECONDS + 5))
    until [ -z "$(still_running "$work/stopped-pids")" ] || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
    none_left "stopped by SIG$signal" "$work/stopped-pids" "osslsigncode's"
    [ "$signal" = KILL ] && { rm -rf "$work/out/"*.partial* "${work:?}/tmp/"*; continue; }
    compgen -G "$work/out/*.partial*" >/dev/null && fail "stopped by SIG$signal: a partial file was left: $(ls "$work/out")"
    [ -z "$(ls -A "$work/tmp")" ] || fail "stopped by SIG$signal: a private folder was left: $(ls -A "$work/tmp")"
    grep -q "stopped by SIG$signal" "$work/stopped.log" || fail "stopped by SIG$signal: it does not say so: $(cat "$work/stopped.log")"
done
run_case two-ways refused "Signing is set more than one way: SIGN_CERT and SIGN_COMMAND" "SIGN_CERT=$work/maker.pfx" \
    "$command signs"
stop_watch

[ "$failures" -eq 0 ] && echo "signing ways checks passed"
exit "$failures"
