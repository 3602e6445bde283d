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
        export SIGN_NAME="Launcher Test" SIGN_TSA_CAFILE=$tsa_cert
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
run_case two-ways refused "exactly one way.*SIGN_CERT SIGN_COMMAND" "SIGN_CERT=$work/maker.pfx" "$command signs"
stop_watch

[ "$failures" -eq 0 ] && echo "signing ways checks passed"
exit "$failures"
