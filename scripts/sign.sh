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
#                       never from a command line, a file or the output; of the
#                       programs started here only the signing command gets it
#                       in its environment. A build started with
#                       `sign.sh --hand-over COMMAND...` finds it instead on
#                       the descriptor named by SIGN_PASSWORD_FD (see below).
#   SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamp server; a file that
#                       cannot be stamped fails
#   SIGN_TSA_CAFILE     optional: PEM trust anchors for the time stamp's
#                       certificate; the system's CA bundle otherwise
#   SIGN_TIMEOUT        seconds each osslsigncode call, and the signing
#                       command, may take (300 when empty)
#   SIGN_NAME           the signed description: the product's name, which the
#                       build passes (LAUNCHER_PRODUCT)
# Whatever signed it, the file must then carry a valid signature over the
# same file (scripts/check_signature.py), or nothing is left under its name:
# that name is removed as signing starts. Signing a file in place (the same
# path twice) is allowed.
# Usage: sign.sh UNSIGNED_EXE SIGNED_EXE
#        sign.sh --hand-over COMMAND [ARGUMENT...]
# The second form runs COMMAND (a build) with the password moved out of the
# environment: taken from SIGN_PASSWORD, or from the file SIGN_PASSWORD_FILE
# (which it removes; the Makefile writes it), into a removed file left open on
# a descriptor that the build's processes inherit and only this script reads.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON3:-python3} # the build names the interpreter it found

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

unsigned=${1:?usage: sign.sh UNSIGNED_EXE SIGNED_EXE}
signed=${2:?usage: sign.sh UNSIGNED_EXE SIGNED_EXE}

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
# A PIN in the key's URI would reach osslsigncode's command line and the
# output; it is not echoed here either.
shopt -s nocasematch
[[ ${SIGN_KEY:-} == *pin-value* || ${SIGN_KEY:-} == *pin-source* ]] && export -n SIGN_KEY &&
    refuse "SIGN_KEY holds a PIN (pin-value or pin-source): take it out of the URI and give it in SIGN_PASSWORD"
shopt -u nocasematch
[ -n "${SIGN_NAME:-}" ] || refuse "set SIGN_NAME to the signed description, the product name"
[ ${#ways[@]} -eq 1 ] ||
    refuse "set exactly one way to sign (SIGN_CERT, SIGN_PKCS11_MODULE with SIGN_KEY, or SIGN_COMMAND); set: ${ways[*]:-none}"
[ -n "${SIGN_CHAIN:-}" ] && [ -n "${SIGN_CERT:-}" ] &&
    refuse "SIGN_CHAIN goes with SIGN_KEY or SIGN_COMMAND; the PKCS#12 file carries its own chain"
limit=${SIGN_TIMEOUT:-300}
[[ $limit =~ ^[1-9][0-9]*$ ]] || refuse "SIGN_TIMEOUT '$limit' is not a number of seconds"
[ -z "${SIGN_TSA_CAFILE:-}" ] || [ -f "$SIGN_TSA_CAFILE" ] ||
    refuse "SIGN_TSA_CAFILE $SIGN_TSA_CAFILE does not exist"

mkdir -p "$(dirname "$signed")"
# Everything in the making lives in a private folder next to the signed
# name, so that the last step is a rename; it goes whatever happens.
work=$(mktemp -d "$signed.partial.XXXXXX")
child='' # the one program running, by its process id
cleanup() {
    if [ -n "$child" ]; then
        kill -TERM "$child" 2>/dev/null || true
        wait "$child" 2>/dev/null || true
    fi
    rm -rf "$work"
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
    printf '%s\n' "$text" >&2
}
failed() { # $1: why; the file under the signed name goes too
    rm -f "$signed"
    echo "signing $unsigned failed: $1" >&2
    exit 1
}
# Runs a program in the background, its output to the file $1, for at most
# $limit seconds, and waits for it, so that a signal reaches the trap at
# once. `timeout` puts it in a process group of its own, which it ends when
# time is up; $2 says whether the secret goes to its standard input.
run() { # $1: log, $2: with-secret or no-secret, then the command
    local log=$1 feed=$2 status=0
    shift 2
    if [ "$feed" = with-secret ]; then
        printf '%s' "$secret" | timeout -k 10 "$limit" "$@" >"$log" 2>&1 &
    else
        timeout -k 10 "$limit" "$@" </dev/null >"$log" 2>&1 &
    fi
    child=$!
    wait "$child" || status=$?
    # Whatever the program left running in its group goes with it.
    kill -KILL -- "-$child" 2>/dev/null || true
    child=''
    return "$status"
}
# osslsigncode reads the password from a pipe with -readpass. No controlling
# terminal (setsid), so a module never stops the build to ask.
osslsigncode_signs() { # $1: what signs, for the message; then osslsigncode's arguments
    local what=$1 status=0
    shift
    if $have_secret; then
        run "$work/log" with-secret setsid -w osslsigncode "$@" -readpass /dev/stdin || status=$?
    else
        run "$work/log" no-secret setsid -w osslsigncode "$@" || status=$?
    fi
    [ "$status" -eq 0 ] && return 0
    report "$work/log"
    [ "$status" -eq 124 ] || [ "$status" -eq 137 ] &&
        failed "osslsigncode did not finish within $limit s${SIGN_TIMESTAMP_URL:+ (time-stamp server $SIGN_TIMESTAMP_URL)}"
    failed "osslsigncode could not sign with $what (its reasons above)"
}

# The bytes to sign, taken before anything else runs: what is checked at
# the end is compared with this copy, whatever changes the input meanwhile.
original=$work/original.exe
cp -- "$unsigned" "$original" || failed "cannot read $unsigned"
rm -f "$signed"
out=$work/signed.exe
timestamp=()
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && timestamp=(-ts "$SIGN_TIMESTAMP_URL")
check=(--unsigned "$original")
[ -n "${SIGN_TSA_CAFILE:-}" ] && check+=(--tsa-cafile "$SIGN_TSA_CAFILE")

case ${ways[0]} in
SIGN_CERT)
    $have_secret || refuse "set SIGN_PASSWORD in the environment to the certificate's password"
    what="$SIGN_CERT"
    osslsigncode_signs "$SIGN_CERT" sign -pkcs12 "$SIGN_CERT" -h sha256 -n "$SIGN_NAME" "${timestamp[@]}" \
        -in "$original" -out "$out"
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
    osslsigncode_signs "$SIGN_KEY" sign -pkcs11module "$SIGN_PKCS11_MODULE" -key "$SIGN_KEY" \
        -certs "$SIGN_CHAIN" -h sha256 -n "$SIGN_NAME" "${timestamp[@]}" -in "$original" -out "$out"
    check+=(--signer "$SIGN_CHAIN")
    ;;
SIGN_COMMAND)
    what="SIGN_COMMAND"
    # The command gets a copy of the input and a folder of its own for the
    # output, both under the same name as the input (a tool may go by the
    # extension). It runs from the top of the source tree, so a path in it may
    # be relative to there; its output is shown, the secret blotted out.
    name=$(basename -- "$unsigned")
    mkdir "$work/command" "$work/command/in" "$work/command/out"
    cp -- "$original" "$work/command/in/$name"
    status=0
    # The password reaches the command's environment through a pipe and
    # this one bash, never through a command line or another environment.
    # shellcheck disable=SC2016 # the script expands its own arguments
    run "$work/log" "$($have_secret && echo with-secret || echo no-secret)" bash -c '
        cd "$1" || exit
        if [ "$2" = with-secret ]; then
            IFS= read -r -d "" SIGN_PASSWORD || true
            export SIGN_PASSWORD
        fi
        exec </dev/null sh -c "$3 \"\$@\"" SIGN_COMMAND "$4" "$5"' sign-command "$here/.." \
        "$($have_secret && echo with-secret || echo no-secret)" "$SIGN_COMMAND" \
        "$work/command/in/$name" "$work/command/out/$name" || status=$?
    report "$work/log"
    [ "$status" -eq 124 ] || [ "$status" -eq 137 ] && failed "SIGN_COMMAND ($SIGN_COMMAND) did not finish within $limit s"
    [ "$status" -eq 0 ] || failed "SIGN_COMMAND exited with status $status"
    taken=$work/command/out/$name
    [ -L "$taken" ] && failed "SIGN_COMMAND left its output as a symbolic link, not a file"
    [ -e "$taken" ] || failed "SIGN_COMMAND exited 0 but wrote no signed file"
    [ -f "$taken" ] || failed "SIGN_COMMAND's output is not a regular file"
    # Only the bytes are taken, into a file of this script's own; the
    # command's file stays where it is, whatever still writes to it.
    dd if="$taken" of="$out" iflag=nofollow status=none 2>/dev/null ||
        failed "SIGN_COMMAND's output could not be read as a file"
    [ -s "$out" ] || failed "SIGN_COMMAND exited 0 but wrote no signed file"
    [ -n "${SIGN_CHAIN:-}" ] && check+=(--signer "$SIGN_CHAIN")
    # A command that does not stamp: the stamp is added here.
    if [ -n "${SIGN_TIMESTAMP_URL:-}" ] &&
        "$python" "$here/check_signature.py" "$out" "${check[@]}" 2>/dev/null | grep -q ', no time stamp$'; then
        status=0
        run "$work/log" no-secret osslsigncode add "${timestamp[@]}" -in "$out" -out "$out.stamped" || status=$?
        [ "$status" -eq 0 ] || {
            report "$work/log"
            [ "$status" -eq 124 ] || [ "$status" -eq 137 ] &&
                failed "osslsigncode did not finish within $limit s (time-stamp server $SIGN_TIMESTAMP_URL)"
            failed "no time stamp from $SIGN_TIMESTAMP_URL"
        }
        mv "$out.stamped" "$out"
    fi
    ;;
esac
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && check+=(--timestamp)
"$python" "$here/check_signature.py" "$out" "${check[@]}" >"$work/log" 2>&1 ||
    { report "$work/log"; failed "the signed file does not pass"; }
mv "$out" "$signed"
echo "signed $signed with $what${SIGN_TIMESTAMP_URL:+, time-stamped by $SIGN_TIMESTAMP_URL}"
