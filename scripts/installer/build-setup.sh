#!/usr/bin/env bash
# Packs the launcher into setup.exe with makensis. With a way to sign set
# (SIGN_CERT, SIGN_PKCS11_MODULE with SIGN_KEY, or SIGN_COMMAND: see
# scripts/sign.sh), the exe is signed before it is packed, the uninstaller as
# makensis writes it, and setup.exe last, all by scripts/sign.sh (the password
# or PIN from SIGN_PASSWORD in the environment only).
# Usage: build-setup.sh SETUP_NSI PRODUCT LAUNCHER_EXE PACKED_EXE SETUP_EXE
#   PRODUCT     the product's name, the signatures' description; or the
#               build's product-facts.json, which holds it
#   PACKED_EXE  where the exe that goes into setup.exe is kept (the release
#               ships this same file)
set -euo pipefail
usage="usage: build-setup.sh SETUP_NSI PRODUCT LAUNCHER_EXE PACKED_EXE SETUP_EXE"
nsi=${1:?$usage}
product=${2:?$usage}
if [[ $product == *.json ]] && [ -f "$product" ]; then
    product=$(/usr/bin/python3 "$(dirname "$0")/../product/product.py" fact "$product" name)
fi
launcher=${3:?$usage}
packed=${4:?$usage}
setup=${5:?$usage}
sign=$(cd "$(dirname "$0")/.." && pwd)/sign.sh
export SIGN_NAME=${SIGN_NAME:-$product}

mkdir -p "$(dirname "$packed")" "$(dirname "$setup")"
partial="$setup.partial"
rm -f "$partial" "$setup"
defines=()
signing=${SIGN_CERT:-}${SIGN_PKCS11_MODULE:-}${SIGN_KEY:-}${SIGN_COMMAND:-}
if [ -n "$signing" ]; then
    "$sign" "$launcher" "$packed" >/dev/null
    defines+=("-DSIGN_SCRIPT=$sign")
else
    cp "$launcher" "$packed"
fi
# -NOCONFIG: no machine-wide nsisconf.nsh changes what is built; -WX: a
# warning stops the build like an error, a message missing in one language
# included; -INPUTCHARSET: the script is UTF-8 whatever the locale.
if ! makensis -NOCONFIG -WX -V2 -INPUTCHARSET UTF8 "-DLAUNCHER_EXE=$packed" "-DOUTFILE=$partial" "${defines[@]}" "$nsi"; then
    rm -f "$partial"
    exit 1
fi
if [ -n "$signing" ]; then
    "$sign" "$partial" "$partial" >/dev/null || { rm -f "$partial"; exit 1; }
fi
mv "$partial" "$setup"
echo "built $setup"
