#!/usr/bin/env bash
# Configuring takes one way to sign at most: two or more stop it with a
# message that names the settings in conflict, and so do incomplete or
# malformed signing settings. One check decides (scripts/sign.sh
# --check-settings): configuring, natively, the quickest, in one scratch tree,
# and make (with -n: nothing is built) must each accept what it accepts and
# stop with its message where it stops. Every case names all eight settings,
# so none carries over.
# Usage: settings_test.sh SOURCE_DIR
set -uo pipefail
source=${1:?usage: settings_test.sh SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# $1: accept, or the text the refusal must hold; then NAME=VALUE settings.
configure() {
    local expected=$1 setting
    shift
    local settings=(SIGN_CERT= SIGN_PKCS11_MODULE= SIGN_KEY= SIGN_CHAIN= SIGN_COMMAND= SIGN_TIMESTAMP_URL= SIGN_TSA_CAFILE=
        SIGN_TIMEOUT=)
    for setting in "$@"; do settings+=("$setting"); done
    local options=(-DBUILD_TESTING=OFF)
    for setting in "${settings[@]}"; do options+=("-D$setting"); done
    if cmake -S "$source" -B "$scratch/build" "${options[@]}" >"$scratch/log" 2>&1; then
        [ "$expected" = accept ] || fail "$* was accepted; expected a refusal saying '$expected'"
    elif [ "$expected" = accept ]; then
        fail "$* was refused: $(grep -A4 'CMake Error' "$scratch/log")"
    elif ! grep -q "CMake Error at cmake/Settings.cmake" "$scratch/log" ||
        ! tr -s ' \n' ' ' <"$scratch/log" | grep -qF "$expected"; then
        fail "$* was refused, but not saying '$expected': $(cat "$scratch/log")"
    fi
    # make stops before anything runs, with the same message; the settings
    # reach it on its command line, as a maker gives them.
    if make -n -C "$source" build "${settings[@]}" >"$scratch/make.log" 2>&1; then
        [ "$expected" = accept ] || fail "make took $*; expected a refusal saying '$expected'"
    elif [ "$expected" = accept ]; then
        fail "make refused $*: $(cat "$scratch/make.log")"
    elif ! grep '^sign\.sh: ' "$scratch/make.log" | grep -qF "$expected" ||
        ! grep -q "signing-settings\] Error" "$scratch/make.log"; then
        fail "make refused $*, but not saying '$expected' before it built: $(cat "$scratch/make.log")"
    fi
}

module=SIGN_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so
key="SIGN_KEY=pkcs11:token=maker;object=code signing;type=private"
chain=SIGN_CHAIN=/tmp/chain.pem
command="SIGN_COMMAND=signing-client --profile release"
configure accept
configure accept SIGN_CERT=/tmp/maker.pfx SIGN_TIMESTAMP_URL=http://timestamp.example.com
configure accept "$module" "$key" "$chain" SIGN_TIMESTAMP_URL=https://timestamp.example.com/rfc3161
configure accept "$command" "$chain"
configure "SIGN_COMMAND needs SIGN_CHAIN" "$command"
configure "Signing is set more than one way: SIGN_CERT and SIGN_COMMAND." SIGN_CERT=/tmp/maker.pfx "$command"
configure "Signing is set more than one way: SIGN_CERT and SIGN_PKCS11_MODULE/SIGN_KEY." \
    SIGN_CERT=/tmp/maker.pfx "$module" "$key"
configure "Signing is set more than one way: SIGN_PKCS11_MODULE/SIGN_KEY and SIGN_COMMAND." "$key" "$command"
configure "Signing is set more than one way: SIGN_CERT and SIGN_PKCS11_MODULE/SIGN_KEY and SIGN_COMMAND." \
    SIGN_CERT=/tmp/maker.pfx "$module" "$key" "$chain" "$command"
configure "SIGN_CHAIN and SIGN_CERT conflict" SIGN_CERT=/tmp/maker.pfx "$chain"
configure "SIGN_CHAIN is set, but no way to sign" "$chain"
configure "SIGN_PKCS11_MODULE is empty" "$key" "$chain"
configure "SIGN_KEY is empty" "$module" "$chain"
configure "SIGN_CHAIN is empty" "$module" "$key"
configure "is not a pkcs11: URI" "$module" SIGN_KEY=/tmp/key.pem "$chain"
configure "SIGN_TIMESTAMP_URL is set, but no way to sign" SIGN_TIMESTAMP_URL=http://timestamp.example.com
configure "must be an http or https address" SIGN_CERT=/tmp/maker.pfx SIGN_TIMESTAMP_URL=timestamp.example.com
configure accept SIGN_CERT=/tmp/maker.pfx SIGN_TIMESTAMP_URL=http://timestamp.example.com \
    SIGN_TSA_CAFILE=/etc/ssl/certs/ca-certificates.crt SIGN_TIMEOUT=60
configure "SIGN_TSA_CAFILE '/tmp/no-such-anchors.pem' does not exist" SIGN_CERT=/tmp/maker.pfx \
    SIGN_TSA_CAFILE=/tmp/no-such-anchors.pem
configure "SIGN_TIMEOUT '5m' must be a number of seconds" SIGN_CERT=/tmp/maker.pfx SIGN_TIMEOUT=5m
# A PIN in the key's URI is refused, and is then in no file of the build tree
# and not in cmake's or make's output.
pin="pin-$RANDOM$RANDOM"
for attribute in "pin-value=$pin" "PIN-SOURCE=file:///tmp/$pin"; do
    configure "SIGN_KEY holds a PIN (pin-value or pin-source)" "$module" "$chain" "SIGN_KEY=${key#SIGN_KEY=};$attribute"
    # The scratch tree holds the build tree, and cmake's and make's output.
    holders=$(grep -rlF -f <(printf '%s\n' "$pin") "$scratch" 2>/dev/null)
    [ -z "$holders" ] || fail "a refused SIGN_KEY left its PIN in: $holders"
done

[ "$failures" -eq 0 ] && echo "signing settings checks passed"
exit "$failures"
