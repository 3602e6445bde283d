#!/usr/bin/env bash
# Runs installer-e2e.exe under Wine in the prefix WINEPREFIX, with setup.exe
# and the older one that build_older.sh left in OLDER_DIR. The prefix's user
# folders become real folders first (wine_env.sh), so the program installs
# into the prefix's profile only. Further arguments go to the program, which
# runs with a fixed address layout, as in tests/e2e/run-under-wine.sh: with
# Linux's random one, a start sometimes fails with error 1359.
set -euo pipefail
usage="usage: installer_e2e_wine.sh PROGRAM SETUP_EXE OLDER_DIR PACKED_EXE PRODUCT_FACTS [ARGUMENT...]"
program=${1:?$usage}
setup=${2:?$usage}
work=${3:?$usage}
packed=${4:?$usage}
FACTS=${5:?$usage}
shift 5
source "$(dirname "$0")/wine_env.sh"
older_build "$work"
start_prefix
status=0
setarch -R wine "$program" "--setup=$(winepath -w "$setup")" "--older-setup=$(winepath -w "$old_setup")" "$@" ||
    status=$?
exit "$status"
