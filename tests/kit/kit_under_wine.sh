#!/usr/bin/env bash
# Unpacks the test kit into a fresh Wine prefix, runs run-tests.cmd there
# with Wine's cmd, as an ordinary account (so that the refusal cases have
# refusals to see), and checks what it reported (check_kit_results.py).
#
# With RELEASE_DIR (a make release's build/dist) and SIGNER_FILE (the subject
# of the certificate that signed it), the release is copied into the prefix
# and the kit runs with /setup: on its setup.exe: first on a copy with one
# byte changed and SHA256SUMS as released, which must be refused before
# anything runs (no uninstall entry, no install folder, no suite's results);
# then on the release as it is, which must pass, its summary naming the file,
# its SHA-256 and its signer.
set -euo pipefail
usage="usage: kit_under_wine.sh KIT.zip WORK_DIR [RELEASE_DIR SIGNER_FILE]"
kit=${1:?$usage}
work=${2:?$usage}
release=${3:-}
signer_file=${4:-}
[ -z "$release" ] || [ -n "$signer_file" ] || { echo "$usage" >&2; exit 2; }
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
# $1: where its output goes; the rest: run-tests.cmd's arguments, which a
# .bat file hands over (from Linux, cmd /c would get their quotes escaped
# with backslashes, which it does not read); it ends with the script, whose
# exit code is cmd's. Sets status.
run_kit() {
    local output=$1
    shift
    local start command=('C:\kit test\run-tests.cmd')
    start=$(date +%s)
    status=0
    if [ "$#" -gt 0 ]; then
        printf '@"C:\\kit test\\run-tests.cmd"%s\r\n' "$(printf ' "%s"' "$@")" \
            >"$prefix/drive_c/run-kit.bat"
        command=('C:\run-kit.bat')
    fi
    "$run_as_user" "$prefix" cmd /c "${command[@]}" </dev/null >"$output" 2>"$work/wine.log" ||
        status=$?
    echo "run-tests.cmd $* exited with $status after $(($(date +%s) - start)) s; it printed:"
    cat "$output"
}

if [ -z "$release" ]; then
    run_kit "$work/output.txt"
    exec python3 "$here/check_kit_results.py" "$prefix" "$prefix/drive_c/kit test" "$work/output.txt" "$status"
fi

setup=$(grep -o '[^ *]*-setup\.exe$' "$release/SHA256SUMS")
failures=0

# One byte of setup.exe changed, in the middle of what it packs.
mkdir -p "$prefix/drive_c/tampered" "$prefix/drive_c/release files"
cp -a "$release/." "$prefix/drive_c/tampered/"
tampered=$prefix/drive_c/tampered/$setup
python3 - "$tampered" <<'PY'
import os, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(os.path.getsize(sys.argv[1]) // 2)
    byte = f.read(1)[0]
    f.seek(-1, os.SEEK_CUR)
    f.write(bytes([byte ^ 1]))
PY
cmp -s "$tampered" "$release/$setup" && { echo "FAIL: the tampered copy is the release's"; exit 1; }
# What an installation changes, even one removed again (the folders it
# made, the key its entry was in): the account's files, and the uninstall
# entries in its registry. The first call starts the prefix.
installed_state() {
    "$run_as_user" "$prefix" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>&1 |
        tr -d '\r' || true
    (cd "$prefix/drive_c/users" && find . -path '*/AppData/Local/Temp' -prune -o -print | LC_ALL=C sort)
}
installed_state >"$work/before.txt"
run_kit "$work/tampered.txt" /no-pause "/setup:C:\\tampered\\$setup"
python3 "$here/check_kit_results.py" --refused "$prefix" "$prefix/drive_c/kit test" "$work/tampered.txt" "$status" \
    "$tampered" "$release/$setup" || failures=$((failures + 1))
installed_state >"$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt" >"$work/installed.diff"; then
    echo "FAIL: the refused run changed what an installation changes:"
    cat "$work/installed.diff"
    failures=$((failures + 1))
fi

cp -a "$release/." "$prefix/drive_c/release files/"
run_kit "$work/output.txt" /no-pause "/setup:C:\\release files\\$setup"
python3 "$here/check_kit_results.py" --setup "$prefix" "$prefix/drive_c/kit test" "$work/output.txt" "$status" \
    "$release/$setup" "$(cat "$signer_file")" || failures=$((failures + 1))
exit $((failures > 0))
