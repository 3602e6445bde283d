#!/usr/bin/env bash
# Signs the exe with a throwaway certificate made here, verifies the
# signature, and checks that the password shows up nowhere in the output and
# that a wrong password fails. Then builds a signed setup.exe and checks the
# three signatures: setup.exe's, and, installed from it under Wine (in the
# prefix WINEPREFIX), the exe's and the uninstaller's.
set -uo pipefail
usage="usage: sign_test.sh EXE SOURCE_DIR SETUP_NSI PRODUCT_FACTS"
exe=${1:?$usage}
source=${2:?$usage}
nsi=${3:?$usage}
product=$(/usr/bin/python3 "$source/scripts/product/product.py" fact "${4:?$usage}" name)
: "${WINEPREFIX:?WINEPREFIX must name a prefix for the signed installer}"
export SIGN_NAME=$product
scratch=$(mktemp -d)
work=$scratch
# shellcheck source=tests/sign/common.sh
. "$source/tests/sign/common.sh" # failures, fail, a fresh SIGN_PASSWORD
trap 'stop_helpers; rm -rf "$scratch"' EXIT

openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=Launcher Test Signer" \
    -addext basicConstraints=critical,CA:FALSE -addext extendedKeyUsage=codeSigning -keyout "$scratch/key.pem" -out "$scratch/cert.pem" \
    -passout env:SIGN_PASSWORD >/dev/null 2>&1 || { echo "FAIL: openssl could not make a certificate"; exit 1; }
openssl pkcs12 -export -inkey "$scratch/key.pem" -in "$scratch/cert.pem" -out "$scratch/cert.pfx" \
    -passin env:SIGN_PASSWORD -passout env:SIGN_PASSWORD >/dev/null 2>&1 || { echo "FAIL: openssl pkcs12"; exit 1; }

output=$(SIGN_CERT="$scratch/cert.pfx" "$source/scripts/sign.sh" "$exe" "$scratch/signed.exe" 2>&1) ||
    fail "signing failed: $output"
[[ $output == *"$SIGN_PASSWORD"* ]] && fail "the password appeared in the output"
verify=$(osslsigncode verify -CAfile "$scratch/cert.pem" -in "$scratch/signed.exe" 2>&1)
grep -q "Signature verification: ok" <<<"$verify" || fail "the signature does not verify: $verify"
cmp -s "$exe" "$scratch/signed.exe" && fail "the signed exe equals the unsigned one"

output=$(SIGN_CERT="$scratch/cert.pfx" SIGN_PASSWORD="wrong" "$source/scripts/sign.sh" "$exe" "$scratch/wrong.exe" 2>&1) &&
    fail "signing with a wrong password succeeded"
[ -e "$scratch/wrong.exe" ] && fail "a failed signing left an exe behind"
[[ $output == *"$SIGN_PASSWORD"* ]] && fail "the password appeared in the output"

output=$(SIGN_CERT="$scratch/cert.pfx" "$source/scripts/installer/build-setup.sh" "$nsi" "$product" "$exe" \
    "$scratch/packed.exe" "$scratch/setup.exe" 2>&1) || fail "building a signed setup.exe failed: $output"
[[ $output == *"$SIGN_PASSWORD"* ]] && fail "the password appeared in the installer build's output"
verifies "$scratch/setup.exe" "$scratch/cert.pem" || fail "setup.exe's signature does not verify"
installed_files_verify "$scratch/setup.exe" "$product" "$scratch/cert.pem"

[ "$failures" -eq 0 ] && echo "signing checks passed"
exit "$failures"
