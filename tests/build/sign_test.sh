#!/usr/bin/env bash
# Signs the exe with a throwaway certificate made here, verifies the
# signature, and checks that the password shows up nowhere in the output and
# that a wrong password fails. Then builds a signed setup.exe and checks the
# three signatures: setup.exe's, and, installed from it under Wine (in the
# prefix WINEPREFIX), the exe's and the uninstaller's.
set -uo pipefail
usage="usage: sign_test.sh EXE SOURCE_DIR SETUP_NSI PRODUCT"
exe=${1:?$usage}
source=${2:?$usage}
nsi=${3:?$usage}
product=${4:?$usage}
: "${WINEPREFIX:?WINEPREFIX must name a prefix for the signed installer}"
export SIGN_NAME=$product
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export SIGN_PASSWORD="throwaway-$RANDOM-$RANDOM-secret"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=Launcher Test Signer" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$scratch/key.pem" -out "$scratch/cert.pem" \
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

verified() { # $1: a signed file
    osslsigncode verify -CAfile "$scratch/cert.pem" -in "$1" 2>&1 | grep -q "Signature verification: ok"
}
output=$(SIGN_CERT="$scratch/cert.pfx" "$source/scripts/installer/build-setup.sh" "$nsi" "$product" "$exe" \
    "$scratch/packed.exe" "$scratch/setup.exe" 2>&1) || fail "building a signed setup.exe failed: $output"
[[ $output == *"$SIGN_PASSWORD"* ]] && fail "the password appeared in the installer build's output"
verified "$scratch/setup.exe" || fail "setup.exe's signature does not verify"
export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
mkdir -p "$WINEPREFIX"
wineboot -i </dev/null >/dev/null 2>&1
installed="$WINEPREFIX/drive_c/signed-install"
rm -rf "$installed"
wine "$scratch/setup.exe" /S '/D=C:\signed-install' </dev/null >/dev/null 2>&1 || fail "the signed setup.exe failed"
for file in "$product.exe" uninstall.exe; do
    verified "$installed/$file" || fail "the installed $file is not signed, or its signature does not verify"
done
wine "$installed/uninstall.exe" /S </dev/null >/dev/null 2>&1
wineserver -w
wineserver -k 2>/dev/null || true

[ "$failures" -eq 0 ] && echo "signing checks passed"
exit "$failures"
