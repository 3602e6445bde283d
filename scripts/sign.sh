#!/usr/bin/env bash
# Authenticode-signs one PE file, in one of three ways, and checks the result.
#   SIGN_CERT           a PKCS#12 (.pfx/.p12) file with the certificate and key
#                       (and its CA's certificates, up to the root)
#   SIGN_PKCS11_MODULE  a PKCS#11 module (a token's, an HSM's, a cloud key
#   SIGN_KEY            service's library) and the key in it as a pkcs11: URI;
#   SIGN_CHAIN          the certificate chain as PEM, the signing certificate
#                       first, then its CA's up to the root: the key signs
#                       inside the module, never leaving it
#   SIGN_COMMAND        a command that signs: run as `SIGN_COMMAND IN OUT`
#                       (through sh, so it may carry its own arguments), from
#                       the top of the source tree; SIGN_CHAIN is required with
#                       it, and its first certificate must be the signer
#   SIGN_PASSWORD       the PKCS#12 password or the module's PIN, read from the
#                       environment only: osslsigncode and openssl read it from
#                       a pipe, never from a command line, a file or the
#                       output; of the programs started here only the signing
#                       command gets it in its environment. A build started with
#                       `sign.sh --hand-over COMMAND...` finds it instead on
#                       the descriptor named by SIGN_PASSWORD_FD (see below).
#   SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamp server; a file that
#                       cannot be stamped fails
#   SIGN_TSA_CAFILE     optional: PEM trust anchors for the time stamp's
#                       certificate; the system's CA bundle otherwise
#   SIGN_TIMEOUT        seconds each signing step may take (300 when empty)
#   SIGN_NAME           the signed description: the product's name, which the
#                       build passes (LAUNCHER_PRODUCT)
# Whichever way signed it, the signer must be the maker's certificate (the
# PKCS#12 file's own, or SIGN_CHAIN's first), and two checks must accept the
# file: scripts/check_signature.py (the same file apart from the signature,
# nothing unsigned in it) and `osslsigncode verify`, both with the maker's
# chain as the signer's anchors and SIGN_TSA_CAFILE, or the system's bundle,
# as the time stamp's. Otherwise nothing is left under its name: that name is
# removed as signing starts. Each step runs under scripts/sign_step.py, which
# ends whatever the step started, on the time limit, on SIGINT, SIGTERM or
# SIGHUP, and when the step is over; only then are the bytes taken. Signing a
# file in place (the same path twice) is allowed; relative paths are the
# caller's.
# Usage: sign.sh UNSIGNED_EXE SIGNED_EXE
#        sign.sh --check-settings
#        sign.sh --hand-over COMMAND [ARGUMENT...]
# The second form checks the signing settings in the environment (the build's
# CMake cache variables, above) and says what is wrong, as configuring and
# make do through it; exit status 3 says SIGN_KEY holds a PIN.
# The third form runs COMMAND (a build) with the password moved out of the
# environment: taken from SIGN_PASSWORD, or from the file SIGN_PASSWORD_FILE
# (which it removes; the Makefile writes it), into a removed file left open on
# a descriptor that the build's processes inherit and only this script reads.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON3:-python3} # the build names the interpreter it found

# Whatever stops the signing, nothing is left under the signed name: not an
# unsigned file, not one from an earlier build.
refuse() { # $1: why; $2: the exit status, 2 when not given
    [ -n "${signed:-}" ] && rm -f "$signed"
    echo "sign.sh: $1" >&2
    exit "${2:-2}"
}

# The one check of the signing settings: configuring (cmake/Settings.cmake),
# make and the signing itself all stop on the first problem it finds.
ways=()
check_settings() {
    # A PIN in the key's URI would reach osslsigncode's command line, the
    # build's cache and the output; it is not echoed here either.
    shopt -s nocasematch
    if [[ ${SIGN_KEY:-} == *pin-value* || ${SIGN_KEY:-} == *pin-source* ]]; then
        shopt -u nocasematch
        export -n SIGN_KEY
        refuse "SIGN_KEY holds a PIN (pin-value or pin-source): take it out of the URI and give it in SIGN_PASSWORD in the environment." 3
    fi
    shopt -u nocasematch
    ways=()
    [ -n "${SIGN_CERT:-}" ] && ways+=(SIGN_CERT)
    [ -n "${SIGN_PKCS11_MODULE:-}${SIGN_KEY:-}" ] && ways+=(SIGN_PKCS11_MODULE/SIGN_KEY)
    [ -n "${SIGN_COMMAND:-}" ] && ways+=(SIGN_COMMAND)
    if [ ${#ways[@]} -gt 1 ]; then
        local named=${ways[*]}
        refuse "Signing is set more than one way: ${named// / and }. Set one of them and leave the others empty."
    fi
    [ -n "${SIGN_CHAIN:-}" ] && [ -n "${SIGN_CERT:-}" ] &&
        refuse "SIGN_CHAIN and SIGN_CERT conflict: the PKCS#12 file carries its own chain; SIGN_CHAIN goes with SIGN_KEY or SIGN_COMMAND."
    [ -n "${SIGN_CHAIN:-}" ] && [ ${#ways[@]} -eq 0 ] &&
        refuse "SIGN_CHAIN is set, but no way to sign: set SIGN_PKCS11_MODULE and SIGN_KEY, or SIGN_COMMAND."
    if [ "${ways[*]}" = SIGN_PKCS11_MODULE/SIGN_KEY ]; then
        local setting
        for setting in SIGN_PKCS11_MODULE SIGN_KEY SIGN_CHAIN; do
            [ -n "${!setting:-}" ] ||
                refuse "A key in a PKCS#11 module needs SIGN_PKCS11_MODULE, SIGN_KEY and SIGN_CHAIN; $setting is empty."
        done
        [[ $SIGN_KEY == pkcs11:* ]] || refuse "SIGN_KEY '$SIGN_KEY' is not a pkcs11: URI."
    fi
    [ "${ways[*]}" = SIGN_COMMAND ] && [ -z "${SIGN_CHAIN:-}" ] &&
        refuse "SIGN_COMMAND needs SIGN_CHAIN: the certificate the command signs with, as PEM, then its CA's up to the root. A file signed by any other certificate is refused."
    [ -z "${SIGN_TIMESTAMP_URL:-}" ] || [[ $SIGN_TIMESTAMP_URL =~ ^https?://[^\ ]+$ ]] ||
        refuse "SIGN_TIMESTAMP_URL '$SIGN_TIMESTAMP_URL' must be an http or https address."
    [ -n "${SIGN_TIMESTAMP_URL:-}" ] && [ ${#ways[@]} -eq 0 ] && refuse "SIGN_TIMESTAMP_URL is set, but no way to sign."
    [ -z "${SIGN_TSA_CAFILE:-}" ] || [ -f "$SIGN_TSA_CAFILE" ] ||
        refuse "SIGN_TSA_CAFILE '$SIGN_TSA_CAFILE' does not exist."
    [ -z "${SIGN_TIMEOUT:-}" ] || [[ $SIGN_TIMEOUT =~ ^[1-9][0-9]*$ ]] ||
        refuse "SIGN_TIMEOUT '$SIGN_TIMEOUT' must be a number of seconds."
    return 0
}
if [ "${1:-}" = --check-settings ]; then
    check_settings
    exit 0
fi

# The secret stays in this shell's variables; no child gets it in its
# environment except the signing command.
secret='' have_secret=false
if [ -n "${SIGN_PASSWORD+set}" ]; then
    secret=$SIGN_PASSWORD have_secret=true
elif [ -n "${SIGN_PASSWORD_FILE:-}" ]; then
    IFS= read -r -d '' secret <"$SIGN_PASSWORD_FILE" || true
    rm -f "$SIGN_PASSWORD_FILE"
    secret=${secret%$'\n'} have_secret=true # make's $(file) ends it with a newline
elif [ -n "${SIGN_PASSWORD_FD:-}" ]; then
    [[ $SIGN_PASSWORD_FD =~ ^[0-9]+$ ]] || { echo "sign.sh: SIGN_PASSWORD_FD is no descriptor" >&2; exit 2; }
    # Opened anew through /proc, so each signing reads it from its start.
    IFS= read -r -d '' secret <"/proc/self/fd/$SIGN_PASSWORD_FD" || true
    eval "exec $SIGN_PASSWORD_FD<&-"
    have_secret=true
fi
unset SIGN_PASSWORD SIGN_PASSWORD_FILE SIGN_PASSWORD_FD

if [ "${1:-}" = --hand-over ]; then
    shift
    if $have_secret; then
        holder=$(umask 077 && mktemp -d)
        printf '%s' "$secret" >"$holder/secret"
        exec {descriptor}<"$holder/secret"
        rm -rf "$holder"
        export SIGN_PASSWORD_FD=$descriptor
    fi
    exec "$@"
fi

usage="usage: sign.sh UNSIGNED_EXE SIGNED_EXE"
absolute() { # $1: a path, taken from the caller's folder when relative
    case $1 in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$PWD" "$1" ;;
    esac
}
unsigned=$(absolute "${1:?$usage}")
signed=$(absolute "${2:?$usage}")
for setting in SIGN_CERT SIGN_PKCS11_MODULE SIGN_CHAIN SIGN_TSA_CAFILE; do
    [ -n "${!setting:-}" ] && printf -v "$setting" '%s' "$(absolute "${!setting}")"
done

check_settings
[ -n "${SIGN_NAME:-}" ] || refuse "set SIGN_NAME to the signed description, the product name"
[ ${#ways[@]} -eq 1 ] ||
    refuse "no way to sign is set: set SIGN_CERT, SIGN_PKCS11_MODULE with SIGN_KEY and SIGN_CHAIN, or SIGN_COMMAND with SIGN_CHAIN."
limit=${SIGN_TIMEOUT:-300}

# The steps work in a private folder of their own, whose name says nothing of
# the signed file's; the bytes that ship are copied from there, once every
# process the steps started has gone, into a private folder next to the
# signed name, checked there and renamed into place. Both go whatever happens.
work=$(umask 077 && mktemp -d)
partial=''
child='' # the step running (sign_step.py), by its process id
cleanup() {
    if [ -n "$child" ]; then
        # It ends whatever the step started, and exits when none is left.
        kill -TERM "$child" 2>/dev/null || true
        wait "$child" 2>/dev/null || true
    fi
    rm -rf "$work" ${partial:+"$partial"}
}
trap cleanup EXIT
stopped() { # $1: the signal
    trap - INT TERM HUP
    cleanup
    rm -f "$signed"
    echo "signing $unsigned stopped by SIG$1; nothing is left under $signed" >&2
    trap - EXIT
    kill -s "$1" $$
}
for signal in INT TERM HUP; do
    # shellcheck disable=SC2064 # the signal's name, now
    trap "stopped $signal" "$signal"
done

# What a tool printed, with the secret blotted out wherever it appears.
report() { # $1: a file with the output
    local text
    text=$(cat "$1")
    [ -z "$text" ] && return 0
    $have_secret && [ -n "$secret" ] && text=${text//"$secret"/[secret]}
    # The file in the making is named as the one it becomes.
    [ -n "${out:-}" ] && text=${text//"$out"/"$signed"}
    [ -n "${kept:-}" ] && text=${text//"$kept"/"$signed"}
    [ "${chain:-}" = "$work/certificates.pem" ] && text=${text//"$chain"/"the certificates of $SIGN_CERT"}
    printf '%s\n' "$text" >&2
}
failed() { # $1: why; the file under the signed name goes too
    rm -f "$signed"
    echo "signing $unsigned failed: $1" >&2
    exit 1
}
# Runs one step in the background, its output to the file $1, for at most
# $limit seconds, under sign_step.py, and waits for it, so that a signal
# reaches the trap at once; $2 says whether the secret goes to its standard
# input. Returns the step's status, 124 when its time was up.
run() { # $1: log, $2: with-secret or no-secret, then the command
    local log=$1 feed=$2 status=0
    shift 2
    if [ "$feed" = with-secret ]; then
        printf '%s' "$secret" | "$python" "$here/sign_step.py" "$limit" "$@" >"$log" 2>&1 &
    else
        "$python" "$here/sign_step.py" "$limit" "$@" </dev/null >"$log" 2>&1 &
    fi
    child=$!
    wait "$child" || status=$?
    child=''
    return "$status"
}
secret_feed() { $have_secret && echo with-secret || echo no-secret; }
# osslsigncode reads the password from a pipe with -readpass. No controlling
# terminal (its own session), so a module never stops the build to ask.
osslsigncode_signs() { # $1: what signs, for the message; then osslsigncode's arguments
    local what=$1 status=0
    shift
    if $have_secret; then
        run "$work/log" with-secret osslsigncode "$@" -readpass /dev/stdin || status=$?
    else
        run "$work/log" no-secret osslsigncode "$@" || status=$?
    fi
    [ "$status" -eq 0 ] && return 0
    report "$work/log"
    [ "$status" -eq 124 ] &&
        failed "osslsigncode did not finish within $limit s${SIGN_TIMESTAMP_URL:+ (time-stamp server $SIGN_TIMESTAMP_URL)}"
    failed "osslsigncode could not sign with $what (its reasons above)"
}
# The PKCS#12 file's own certificate (the one its key belongs to), then the
# others it holds, as PEM; openssl reads the password from a pipe. An older
# file's ciphers need OpenSSL's legacy provider.
pkcs12_chain() { # $1: the PEM file to write
    local part status
    for part in -clcerts -cacerts; do
        status=0
        run "$work/log" "$(secret_feed)" openssl pkcs12 -in "$SIGN_CERT" -nokeys "$part" -passin stdin \
            -out "$work/part.pem" || status=$?
        if [ "$status" -ne 0 ]; then
            run "$work/log" "$(secret_feed)" openssl pkcs12 -legacy -in "$SIGN_CERT" -nokeys "$part" \
                -passin stdin -out "$work/part.pem" ||
                { report "$work/log"; failed "openssl cannot read the certificates of $SIGN_CERT"; }
        fi
        sed -n '/^-----BEGIN CERTIFICATE-----$/,/^-----END CERTIFICATE-----$/p' "$work/part.pem" >>"$1"
        if [ "$part" = -clcerts ]; then
            [ "$(grep -c '^-----BEGIN CERTIFICATE-----$' "$1")" -eq 1 ] ||
                failed "$SIGN_CERT does not hold exactly one certificate for its key"
        fi
    done
}

# The bytes to sign, taken before anything else runs: what is checked at
# the end is compared with this copy, whatever changes the input meanwhile.
original=$work/original.exe
cp -- "$unsigned" "$original" || failed "cannot read $unsigned"
rm -f "$signed"
out=$work/signed.exe
timestamp=()
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && timestamp=(-ts "$SIGN_TIMESTAMP_URL")
# The maker's certificate, then its chain, as PEM: the signer must be the
# first. SIGN_CHAIN, or what the PKCS#12 file holds.
chain=''

case ${ways[0]} in
SIGN_CERT)
    $have_secret || refuse "set SIGN_PASSWORD in the environment to the certificate's password"
    what="$SIGN_CERT"
    osslsigncode_signs "$SIGN_CERT" sign -pkcs12 "$SIGN_CERT" -h sha256 -n "$SIGN_NAME" "${timestamp[@]}" \
        -in "$original" -out "$out"
    chain=$work/certificates.pem
    pkcs12_chain "$chain"
    ;;
SIGN_PKCS11_MODULE/SIGN_KEY)
    [ -f "$SIGN_PKCS11_MODULE" ] || failed "the PKCS#11 module $SIGN_PKCS11_MODULE does not exist"
    [ -f "$SIGN_CHAIN" ] || failed "the certificate chain $SIGN_CHAIN does not exist"
    chain=$SIGN_CHAIN
    what="$SIGN_KEY"
    # osslsigncode signs through OpenSSL's "pkcs11" engine
    # (libengine-pkcs11-openssl), which hands the module the data to sign.
    osslsigncode_signs "$SIGN_KEY" sign -pkcs11module "$SIGN_PKCS11_MODULE" -key "$SIGN_KEY" \
        -certs "$chain" -h sha256 -n "$SIGN_NAME" "${timestamp[@]}" -in "$original" -out "$out"
    ;;
SIGN_COMMAND)
    [ -f "$SIGN_CHAIN" ] || failed "the certificate chain $SIGN_CHAIN does not exist"
    chain=$SIGN_CHAIN
    what="SIGN_COMMAND"
    # The command gets a copy of the input and a folder of its own for the
    # output, in the private folder, both named file.exe whatever the file's
    # own name (a PE file; a tool may go by the extension), so that neither
    # tells where the file goes. It runs from the top of the source tree,
    # so a path in it may be relative to there; its output is shown, the
    # secret blotted out.
    name=file.exe
    mkdir "$work/command" "$work/command/in" "$work/command/out"
    cp -- "$original" "$work/command/in/$name"
    status=0
    # The password reaches the command's environment through a pipe and
    # this one bash, never through a command line or another environment.
    # shellcheck disable=SC2016 # the script expands its own arguments
    run "$work/log" "$(secret_feed)" bash -c '
        cd "$1" || exit
        if [ "$2" = with-secret ]; then
            IFS= read -r -d "" SIGN_PASSWORD || true
            export SIGN_PASSWORD
        fi
        exec </dev/null sh -c "$3 \"\$@\"" SIGN_COMMAND "$4" "$5"' sign-command "$here/.." \
        "$(secret_feed)" "$SIGN_COMMAND" "$work/command/in/$name" "$work/command/out/$name" || status=$?
    report "$work/log"
    [ "$status" -eq 124 ] && failed "SIGN_COMMAND ($SIGN_COMMAND) did not finish within $limit s"
    [ "$status" -eq 0 ] || failed "SIGN_COMMAND exited with status $status"
    taken=$work/command/out/$name
    [ -L "$taken" ] && failed "SIGN_COMMAND left its output as a symbolic link, not a file"
    [ -e "$taken" ] || failed "SIGN_COMMAND exited 0 but wrote no signed file"
    [ -f "$taken" ] || failed "SIGN_COMMAND's output is not a regular file"
    # Only the bytes are taken, into a file of this script's own; the
    # command's file stays where it is, whatever else holds it open.
    dd if="$taken" of="$out" iflag=nofollow status=none 2>/dev/null ||
        failed "SIGN_COMMAND's output could not be read as a file"
    [ -s "$out" ] || failed "SIGN_COMMAND exited 0 but wrote no signed file"
    # A command that does not stamp: the stamp is added here.
    if [ -n "${SIGN_TIMESTAMP_URL:-}" ] &&
        "$python" "$here/check_signature.py" "$out" --unsigned "$original" --signer "$chain" \
            ${SIGN_TSA_CAFILE:+--tsa-cafile "$SIGN_TSA_CAFILE"} 2>/dev/null | grep -q ', no time stamp$'; then
        status=0
        run "$work/log" no-secret osslsigncode add "${timestamp[@]}" -in "$out" -out "$out.stamped" || status=$?
        [ "$status" -eq 0 ] || {
            report "$work/log"
            [ "$status" -eq 124 ] &&
                failed "osslsigncode did not finish within $limit s (time-stamp server $SIGN_TIMESTAMP_URL)"
            failed "no time stamp from $SIGN_TIMESTAMP_URL"
        }
        mv "$out.stamped" "$out"
    fi
    ;;
esac

# Every process the steps started has gone (sign_step.py saw to it): the
# bytes are copied once, and that copy is what is checked and what ships.
mkdir -p "$(dirname "$signed")"
partial=$(mktemp -d "$signed.partial.XXXXXX")
kept=$partial/signed.exe
cp -- "$out" "$kept"
check=(--unsigned "$original" --signer "$chain")
[ -n "${SIGN_TSA_CAFILE:-}" ] && check+=(--tsa-cafile "$SIGN_TSA_CAFILE")
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && check+=(--timestamp)
"$python" "$here/check_signature.py" "$kept" "${check[@]}" >"$work/log" 2>&1 ||
    { report "$work/log"; failed "the signed file does not pass"; }
# A second opinion, which must agree: osslsigncode's, with the same anchors,
# and the leaf certificate pinned by its SHA-256.
pin=$(openssl x509 -in "$chain" -outform DER 2>/dev/null | sha256sum) ||
    failed "the maker's certificate in $chain cannot be read"
status=0
# Without SIGN_TSA_CAFILE, osslsigncode takes the system's CA bundle for the
# stamp, as the check does.
run "$work/verify.log" no-secret osslsigncode verify -in "$kept" -CAfile "$chain" \
    ${SIGN_TSA_CAFILE:+-TSA-CAfile "$SIGN_TSA_CAFILE"} -require-leaf-hash "sha256:${pin%% *}" || status=$?
# A time stamp that does not verify leaves osslsigncode at exit 0: it then
# judges the signature by the present time.
stamp_verdict=$(sed -n 's/^Timestamp Server Signature verification: //p' "$work/verify.log")
if [ "$status" -ne 0 ] || ! grep -q '^Signature verification: ok$' "$work/verify.log" ||
    { [ -n "$stamp_verdict" ] && [ "$stamp_verdict" != ok ]; } ||
    { [ -n "${SIGN_TIMESTAMP_URL:-}" ] && [ "$stamp_verdict" != ok ]; }; then
    reasons=$(grep -E 'Error:|MISMATCH|mismatch|: failed$|No signature found' "$work/verify.log" |
        grep -v '^Signature verification: failed$' | sed 's/^[[:space:]]*//' | awk '!seen[$0]++' | paste -sd ';' -) ||
        true # none of these lines
    [ -n "${SIGN_TIMESTAMP_URL:-}" ] && [ -z "$stamp_verdict" ] && reasons="no time stamp${reasons:+;$reasons}"
    # OpenSSL finds no root: the maker's chain stops short of it.
    given=${SIGN_CHAIN:-$SIGN_CERT}
    grep -Eq 'unable to get (local )?issuer certificate' "$work/verify.log" &&
        reasons+=";the maker's chain in $given must run to its CA's root"
    [ "$status" -eq 124 ] && reasons="it did not finish within $limit s"
    : "${reasons:=exit status $status}"
    failed "osslsigncode verify refuses it: ${reasons//;/; }"
fi
mv "$kept" "$signed"
echo "signed $signed with $what${SIGN_TIMESTAMP_URL:+, time-stamped by $SIGN_TIMESTAMP_URL}"
