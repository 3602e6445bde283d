#!/usr/bin/env bash
# Runs installer-e2e.exe under Wine in the prefix WINEPREFIX, with setup.exe
# and the older one that build_older.sh left in OLDER_DIR. The prefix's user
# folders become real folders first (wine_env.sh), so the program installs
# into the prefix's profile only. Further arguments go to the program, which
# runs with a fixed address layout, as in tests/e2e/run-under-wine.sh: with
# Linux's random one, a start sometimes fails with error 1359. The program
# also gets the older setup's exe and the notices the build wrote beside
# PACKED_EXE, which the setups pack, to compare what they install with.
# --full-drive=X: among them asks for a small drive X: that the cases may
# fill: a 1 MB tmpfs mounted here (root only) and linked as the prefix's
# drive X:. When it cannot be mounted the argument is left out, and the
# cases that need it skip.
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

arguments=()
for argument in "$@"; do
    case "$argument" in
    --full-drive=?:)
        letter=${argument#--full-drive=}
        drive="$WINEPREFIX/full-drive"
        link="$WINEPREFIX/dosdevices/$(echo "${letter%:}" | tr '[:upper:]' '[:lower:]'):"
        mkdir -p "$drive"
        if [ "$(id -u)" -ne 0 ]; then
            echo "SKIP: mounting a small drive needs root"
            continue
        fi
        umount "$drive" 2>/dev/null || true
        if ! mount -t tmpfs -o size=1m tmpfs "$drive"; then
            # A container's root, as in CI's Debian container, may not mount.
            echo "SKIP: this root may not mount a small drive"
            continue
        fi
        trap 'wineserver -k 2>/dev/null || true; umount "$drive" 2>/dev/null || true; rm -f "$link" "$run_log"' EXIT
        ln -sfn "$drive" "$link"
        ;;
    esac
    arguments+=("$argument")
done

status=0
notices="$(dirname "$packed")/$(fact notices)"
setarch -R wine "$program" "--setup=$(winepath -w "$setup")" "--older-setup=$(winepath -w "$old_setup")" \
    "--older-exe=$(winepath -w "$old_exe")" "--notices=$(winepath -w "$notices")" \
    ${arguments[@]+"${arguments[@]}"} || status=$?
exit "$status"
