#!/usr/bin/env bash
# Stands in for osslsigncode in the signing tests, found first on PATH under
# that name; STANDIN_REAL names the real one, which does whatever the
# behaviour STANDIN (one of these) leaves to it:
#   verify-accepts  `verify` says the file verifies, whatever it holds
#   sign-forks      `sign` writes its process id, and those of a child in its
#                   process group and of one in a session of its own, to
#                   STANDIN_PIDS, and never ends
#   sign-other-key  `sign` signs with the PKCS#12 file STANDIN_PFX, not the
#                   one it was given (the same password)
set -uo pipefail
case ${STANDIN:-}:${1:-} in
verify-accepts:verify)
    echo "Signature verification: ok"
    echo "Succeeded"
    ;;
sign-forks:sign)
    echo $$ >>"$STANDIN_PIDS"
    sleep 1000 &
    echo $! >>"$STANDIN_PIDS"
    setsid sleep 1000 &
    echo $! >>"$STANDIN_PIDS"
    wait
    ;;
sign-other-key:sign)
    arguments=()
    while [ $# -gt 0 ]; do
        arguments+=("$1")
        [ "$1" = -pkcs12 ] && { arguments+=("$STANDIN_PFX"); shift; }
        shift
    done
    exec "$STANDIN_REAL" "${arguments[@]}"
    ;;
*) exec "$STANDIN_REAL" "$@" ;;
esac
