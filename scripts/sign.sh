#!/usr/bin/env bash
# Authenticode-signs one PE file, in one of three ways, and checks the result.
#   SIGN_CERT           a PKCS#12 (.pfx/.p12) file with the certificate and key
#   SIGN_PKCS11_MODULE  a PKCS#11 module (a token's, an HSM's, a cloud key
#   SIGN_KEY            service's library) and the key in it as a pkcs11: URI;
#   SIGN_CHAIN          the certificate chain as PEM, the signing certificate
#                       first: the key signs inside the module, never leaving it
#   SIGN_COMMAND        a command that signs: run as `SIGN_COMMAND IN OUT`
#                       (through sh, so it may carry its own arguments); with
#                       SIGN_CHAIN set, its first certificate must be the signer
#   SIGN_PASSWORD       the PKCS#12 password or the module's PIN, read from the
#                       environment only: osslsigncode reads it from a pipe,
#                       never from a command line, a file or the output
#   SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamp server; a file that
#                       cannot be stamped fails
#   SIGN_NAME           the signed description: the product's name, which the
#                       build passes (LAUNCHER_PRODUCT)
# Whatever signed it, the file must then carry a valid signature over the
# same file (scripts/check_signature.py), or nothing is left under its name.
# Signing a file in place (the same path twice) is allowed.
# Usage: sign.sh UNSIGNED_EXE SIGNED_EXE
set -euo pipefail
unsigned=${1:?usage: sign.sh UNSIGNED_EXE SIGNED_EXE}
signed=${2:?usage: sign.sh UNSIGNED_EXE SIGNED_EXE}
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON3:-python3} # the build names the interpreter it found

# Whatever stops the signing, nothing is left under the signed name: not an
# unsigned file, not one from an earlier build.
refuse() { # $1: why
    rm -f "$signed"
    echo "sign.sh: $1" >&2
    exit 2
}

ways=()
[ -n "${SIGN_CERT:-}" ] && ways+=(SIGN_CERT)
[ -n "${SIGN_PKCS11_MODULE:-}${SIGN_KEY:-}" ] && ways+=(SIGN_PKCS11_MODULE/SIGN_KEY)
[ -n "${SIGN_COMMAND:-}" ] && ways+=(SIGN_COMMAND)
[ -n "${SIGN_NAME:-}" ] || refuse "set SIGN_NAME to the signed description, the product name"
[ ${#ways[@]} -eq 1 ] ||
    refuse "set exactly one way to sign (SIGN_CERT, SIGN_PKCS11_MODULE with SIGN_KEY, or SIGN_COMMAND); set: ${ways[*]:-none}"
[ -n "${SIGN_CHAIN:-}" ] && [ -n "${SIGN_CERT:-}" ] &&
    refuse "SIGN_CHAIN goes with SIGN_KEY or SIGN_COMMAND; the PKCS#12 file carries its own chain"

mkdir -p "$(dirname "$signed")"
partial="$signed.partial"
rm -f "$partial" "$partial.stamped"
# What a tool printed, with the secret blotted out should it ever appear.
report() {
    local text=$1
    [ -n "${SIGN_PASSWORD:-}" ] && text=${text//"$SIGN_PASSWORD"/[secret]}
    printf '%s\n' "$text" >&2
}
failed() { # $1: why; the file under the signed name goes too
    rm -f "$partial" "$partial.stamped" "$signed"
    echo "signing $unsigned failed: $1" >&2
    exit 1
}
timestamp=()
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && timestamp=(-ts "$SIGN_TIMESTAMP_URL")
# The password reaches osslsigncode through a pipe that -readpass reads. No
# controlling terminal (setsid), so a module never stops the build to ask.
osslsigncode_with_secret() {
    if [ -n "${SIGN_PASSWORD:-}" ]; then
        printf '%s' "$SIGN_PASSWORD" | setsid -w osslsigncode "$@" -readpass /dev/stdin 2>&1
    else
        setsid -w osslsigncode "$@" </dev/null 2>&1
    fi
}

check=(--unsigned "$unsigned")
case ${ways[0]} in
SIGN_CERT)
    [ -n "${SIGN_PASSWORD+set}" ] || refuse "set SIGN_PASSWORD in the environment to the certificate's password"
    what="$SIGN_CERT"
    output=$(osslsigncode_with_secret sign -pkcs12 "$SIGN_CERT" -h sha256 -n "$SIGN_NAME" "${timestamp[@]}" \
        -in "$unsigned" -out "$partial") || { report "$output"; failed "osslsigncode could not sign with $SIGN_CERT (its reasons above)"; }
    ;;
SIGN_PKCS11_MODULE/SIGN_KEY)
    for setting in SIGN_PKCS11_MODULE SIGN_KEY SIGN_CHAIN; do
        [ -n "${!setting:-}" ] || refuse "a key in a PKCS#11 module needs $setting too"
    done
    [ -f "$SIGN_PKCS11_MODULE" ] || failed "the PKCS#11 module $SIGN_PKCS11_MODULE does not exist"
    [ -f "$SIGN_CHAIN" ] || failed "the certificate chain $SIGN_CHAIN does not exist"
    what="$SIGN_KEY"
    # osslsigncode signs through OpenSSL's "pkcs11" engine
    # (libengine-pkcs11-openssl), which hands the module the data to sign.
    output=$(osslsigncode_with_secret sign -pkcs11module "$SIGN_PKCS11_MODULE" -key "$SIGN_KEY" \
        -certs "$SIGN_CHAIN" -h sha256 -n "$SIGN_NAME" "${timestamp[@]}" -in "$unsigned" -out "$partial") ||
        { report "$output"; failed "osslsigncode could not sign with $SIGN_KEY (its reasons above)"; }
    check+=(--signer "$SIGN_CHAIN")
    ;;
SIGN_COMMAND)
    what="SIGN_COMMAND"
    # The command's own output is shown: it is the maker's tool. It runs from
    # the top of the source tree, so a path in it may be relative to there.
    (cd "$here/.." && sh -c "$SIGN_COMMAND \"\$@\"" SIGN_COMMAND \
        "$(realpath -m "$unsigned")" "$(realpath -m "$partial")") >&2 ||
        failed "SIGN_COMMAND exited with status $?"
    [ -s "$partial" ] || failed "SIGN_COMMAND exited 0 but wrote no signed file"
    [ -n "${SIGN_CHAIN:-}" ] && check+=(--signer "$SIGN_CHAIN")
    # A command that does not stamp: the stamp is added here.
    if [ -n "${SIGN_TIMESTAMP_URL:-}" ] &&
        "$python" "$here/check_signature.py" "$partial" 2>/dev/null | grep -q ', no time stamp$'; then
        output=$(osslsigncode add "${timestamp[@]}" -in "$partial" -out "$partial.stamped" 2>&1) ||
            { report "$output"; failed "no time stamp from $SIGN_TIMESTAMP_URL"; }
        mv "$partial.stamped" "$partial"
    fi
    ;;
esac
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && check+=(--timestamp)
output=$("$python" "$here/check_signature.py" "$partial" "${check[@]}" 2>&1) || { report "$output"; failed "the signed file does not pass"; }
mv "$partial" "$signed"
echo "signed $signed with $what${SIGN_TIMESTAMP_URL:+, time-stamped by $SIGN_TIMESTAMP_URL}"
