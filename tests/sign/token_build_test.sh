#!/usr/bin/env bash
# A signed setup.exe built as the release builds it (build-setup.sh), with the
# key in a SoftHSM token and every signature time-stamped by a loopback
# server: setup.exe, and, installed from it under Wine (in the prefix
# WINEPREFIX), the exe and the uninstaller must each verify against the
# token's certificate and carry that server's time stamp. The PIN must show on
# no command line and in no environment during the build, in its output or in
# a file it leaves.
# Usage: token_build_test.sh EXE SOURCE_DIR SETUP_NSI PRODUCT WORK_DIR BUILD_DIR
set -uo pipefail
usage="usage: token_build_test.sh EXE SOURCE_DIR SETUP_NSI PRODUCT WORK_DIR BUILD_DIR"
exe=${1:?$usage}
source=${2:?$usage}
nsi=${3:?$usage}
product=${4:?$usage}
work=${5:?$usage}/token-build
build=${6:?$usage}
: "${WINEPREFIX:?WINEPREFIX must name a prefix for the signed installer}"
# shellcheck source=tests/sign/common.sh
. "$source/tests/sign/common.sh"

start_tsa
make_token
# The key was made inside the token and the token says it cannot leave it.
objects=$(pkcs11-tool --module "$softhsm_module" --token-label "$token_label" --login --pin env:SIGN_PASSWORD \
    --list-objects --type privkey 2>&1)
grep -q "Access: *sensitive, always sensitive, never extractable, local" <<<"$objects" ||
    fail "the token's key may leave it, or was not made in it: $objects"

# The PIN goes to the build as the Makefile gives it: in a private file that
# sign.sh --hand-over removes, then on a descriptor only sign.sh reads. No
# process of the build may hold it in its environment.
start_watch
secret_folder=$(mktemp -d)
printf '%s' "$SIGN_PASSWORD" >"$secret_folder/secret"
output=$(SIGN_PASSWORD_FILE=$secret_folder/secret SIGN_PKCS11_MODULE=$softhsm_module SIGN_KEY=$key_uri \
    SIGN_CHAIN=$work/signer.pem SIGN_TIMESTAMP_URL=$tsa_url SIGN_TSA_CAFILE=$tsa_cert \
    "$source/scripts/sign.sh" --hand-over "$source/scripts/installer/build-setup.sh" "$nsi" "$product" "$exe" \
    "$work/packed.exe" "$work/setup.exe" 2>&1) || fail "building a signed setup.exe failed: $output"
stop_watch
[ -e "$secret_folder/secret" ] && fail "the file that handed the PIN over is still there"
rm -rf "$secret_folder"
[[ $output == *"$SIGN_PASSWORD"* ]] && fail "the PIN appeared in the build's output"
# Files the build wrote, and the build tree's cache and rules, never hold it.
holders=$(grep -rlF -f <(printf '%s\n' "$SIGN_PASSWORD") "$work" "$build/CMakeCache.txt" "$build/build.ninja" \
    --exclude-dir=tokens --exclude-dir=watch 2>/dev/null)
[ -z "$holders" ] || fail "the PIN was written to: $holders"

stamps_before=$(wc -l <"$work/tsa/stamped")
[ "$stamps_before" -ge 3 ] || fail "the time-stamp server stamped $stamps_before files, not the 3 signed ones"
verifies "$work/setup.exe" "$work/signer.pem" "$tsa_cert" || fail "setup.exe's signature or time stamp does not verify"
verifies "$work/packed.exe" "$work/signer.pem" "$tsa_cert" || fail "the packed exe's signature or time stamp does not verify"

installed_files_verify "$work/setup.exe" "$product" "$work/signer.pem" "$tsa_cert"

[ "$failures" -eq 0 ] && echo "token-signed build checks passed"
exit "$failures"
