#!/usr/bin/env bash
# Runs a Windows test program under Wine in the prefix named by WINEPREFIX.
# The prefix is set up first with handles that are not pipes: the services
# Wine starts with the first program of a session inherit that program's
# standard handles, and a caller reading a pipe would wait for them.
#
# Wine runs with a fixed address layout (setarch -R, which its children
# inherit): with Linux's random one, about one Wine process in a few thousand
# dies before it runs, and the start of it fails with error 1359
# (tests/wine/start_probe.sh shows it).
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEPREFIX WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
setarch -R wineboot -i </dev/null >/dev/null 2>&1
exec setarch -R wine "$@"
