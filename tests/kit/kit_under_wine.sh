#!/usr/bin/env bash
# Unpacks the test kit into a fresh Wine prefix, runs run-tests.cmd there
# with Wine's cmd, as an ordinary account (so that the refusal cases have
# refusals to see), and checks what it reported (check_kit_results.py).
set -euo pipefail
usage="usage: kit_under_wine.sh KIT.zip WORK_DIR"
kit=${1:?$usage}
work=${2:?$usage}
here=$(cd "$(dirname "$0")" && pwd)
run_as_user=$here/../common/run-as-user.sh

prefix=$work/prefix
# run-as-user.sh runs Wine as wine-tester when root: that account's server.
stop_wine() {
    if [ "$(id -u)" -eq 0 ] && id -u wine-tester >/dev/null 2>&1; then
        runuser -u wine-tester -- env WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    fi
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
}
[ -d "$prefix" ] && stop_wine
rm -rf "$work"
mkdir -p "$prefix/drive_c/kit test"
trap stop_wine EXIT
# A folder name with a blank, as Windows users have them.
python3 -m zipfile -e "$kit" "$prefix/drive_c/kit test"

# Every wait here is for the thing itself: wine returns when cmd has ended,
# cmd when the runner has, and the runner waits for each suite's program (up
# to the suite's time limit) and removes the work folder before it ends;
# wineserver -k returns once the server is gone, before the prefix is removed.
start=$(date +%s)
status=0
"$run_as_user" "$prefix" cmd /c 'C:\kit test\run-tests.cmd' </dev/null >"$work/output.txt" 2>"$work/wine.log" ||
    status=$?
echo "run-tests.cmd exited with $status after $(($(date +%s) - start)) s; it printed:"
cat "$work/output.txt"
python3 "$here/check_kit_results.py" "$prefix" "$prefix/drive_c/kit test" "$work/output.txt" "$status"
