#!/usr/bin/env bash
# Authenticode-signs the launcher with osslsigncode.
#   SIGN_CERT          the PKCS#12 (.pfx/.p12) file with the certificate and key
#   SIGN_PASSWORD      its password, read from the environment only: it is
#                      handed to osslsigncode on standard input, never on a
#                      command line, in a file or in the output
#   SIGN_TIMESTAMP_URL optional: an RFC 3161 time-stamp server
#   SIGN_NAME          the signed description: the product's name, which the
#                      build passes (LAUNCHER_PRODUCT)
# Signing a file in place (the same path twice) is allowed.
# Usage: sign.sh UNSIGNED_EXE SIGNED_EXE
set -euo pipefail
unsigned=${1:?usage: sign.sh UNSIGNED_EXE SIGNED_EXE}
signed=${2:?usage: sign.sh UNSIGNED_EXE SIGNED_EXE}
: "${SIGN_CERT:?set SIGN_CERT to the PKCS#12 certificate file}"
: "${SIGN_NAME:?set SIGN_NAME to the signed description, the product name}"
if [ -z "${SIGN_PASSWORD+set}" ]; then
    echo "set SIGN_PASSWORD in the environment to the certificate's password" >&2
    exit 2
fi

timestamp=()
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && timestamp=(-ts "$SIGN_TIMESTAMP_URL")
mkdir -p "$(dirname "$signed")"
partial="$signed.partial"
rm -f "$partial"
if ! printf '%s' "$SIGN_PASSWORD" |
    osslsigncode sign -pkcs12 "$SIGN_CERT" -readpass /dev/stdin -h sha256 -n "$SIGN_NAME" \
        "${timestamp[@]}" -in "$unsigned" -out "$partial" >"$partial.log" 2>&1; then
    cat "$partial.log" >&2
    rm -f "$partial" "$partial.log"
    echo "signing failed" >&2
    exit 1
fi
rm -f "$partial.log"
mv "$partial" "$signed"
echo "signed $signed with $SIGN_CERT"
