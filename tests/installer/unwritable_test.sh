#!/usr/bin/env bash
# An install folder that cannot be written, under Wine run as an ordinary
# account (tests/common/run-as-user.sh), so that Wine refuses what Linux
# refuses: setup.exe /S fails with ERROR_INSTALL_FAILURE (1603) and leaves no
# uninstall entry unless a whole earlier installation is still in place.
set -euo pipefail
usage="usage: unwritable_test.sh SETUP_EXE PACKED_EXE PRODUCT_FACTS"
setup=${1:?$usage}
packed=${2:?$usage}
FACTS=${3:?$usage}
runner=("$(cd "$(dirname "$0")/../common" && pwd)/run-as-user.sh" "${WINEPREFIX:?WINEPREFIX must name the test prefix}")
source "$(dirname "$0")/wine_env.sh"
start_prefix
# The prefix belongs to the account when run as root; so does its server.
stop_server() {
    chmod -R u+w "$WINEPREFIX/drive_c/users" 2>/dev/null || true
    local owner
    owner=$(stat -c %U "$WINEPREFIX")
    if [ "$(id -u)" -eq 0 ] && [ "$owner" != root ]; then
        runuser -u "$owner" -- env WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true
    else
        wineserver -k 2>/dev/null || true
    fi
}
trap 'stop_server; rm -f "$run_log"' EXIT
mkdir -p "$programs"
clean_slate() {
    chmod u+w "$programs" "$install_dir" 2>/dev/null || true
    run reg delete "$uninstall_key" /f
    rm -rf "$install_dir"
}
failed_with_1603() { # $1: the case
    [ "$status" -eq $((exit_failed % 256)) ] ||
        fail "$1: setup.exe /S exited with $status, not $((exit_failed % 256)); output: $(tail -5 "$run_log")"
}
ls_install_dir() { ls -A "$install_dir" 2>/dev/null | sort | tr '\n' ' '; }

echo "== Programs cannot take the install folder"
clean_slate
chmod 555 "$programs"
run "$setup" /S
failed_with_1603 "Programs read-only"
[ -e "$install_dir" ] && fail "an install folder appeared in a read-only Programs folder"
[ -n "$(entry_values)" ] && fail "an uninstall entry was written although nothing was installed"
chmod 755 "$programs"

echo "== an empty install folder that takes no file"
clean_slate
mkdir "$install_dir"
chmod 555 "$install_dir"
run "$setup" /S
failed_with_1603 "install folder read-only"
[ -d "$install_dir" ] || fail "the install folder, there before, was removed"
[ -z "$(ls_install_dir)" ] || fail "the read-only install folder holds: $(ls_install_dir)"
[ -n "$(entry_values)" ] && fail "an uninstall entry was written although nothing was installed"

echo "== a whole installation in a folder that became read-only: reinstalling fails, the entry stays"
clean_slate
run "$setup" /S
[ "$status" -eq 0 ] || fail "installing as the account exited with $status"
entry=$(entry_values)
chmod 555 "$install_dir"
run "$setup" /S
failed_with_1603 "reinstall into a read-only folder"
[ "$(ls_install_dir)" = "$installed_files" ] || fail "the installation changed: $(ls_install_dir)"
cmp -s "$packed" "$install_dir/$exe_name" || fail "the installed exe changed"
[ "$(entry_values)" = "$entry" ] || fail "the entry of the whole installation was changed or removed"

echo "== uninstalling from that folder fails and keeps the entry"
uninstall_in_place
[ "$status" -eq $((exit_failed % 256)) ] || fail "the uninstaller exited with $status, not $((exit_failed % 256))"
[ "$(entry_values)" = "$entry" ] || fail "a failed uninstall removed the entry"
clean_slate

echo "== a read-only shortcut file is left as it is, the install succeeds, the log says so"
clean_slate
own_file="$desktop/$shortcut_file"
printf 'the user'"'"'s own\r\n' >"$own_file"
[ "$(id -u)" -ne 0 ] || chown "$(stat -c %U "$WINEPREFIX")" "$own_file"
chmod 444 "$own_file"
run cmd /c "echo x>>$(windows_path "$own_file")"
[ "$(cat "$own_file")" = "the user's own"$'\r' ] || fail "the test's own write to a read-only file went through: no refusal to test"
log="$(users_folder)/Temp/$setup_log"
rm -f "$log"
run "$setup" /S
[ "$status" -eq 0 ] || fail "a read-only shortcut file failed the install: $status"
[ "$(cat "$own_file")" = "the user's own"$'\r' ] || fail "the read-only shortcut file was changed"
iconv -f UTF-16 -t UTF-8 "$log" 2>/dev/null | grep -qF "$(windows_path "$own_file") cannot be written" ||
    fail "the log does not say the shortcut was not written: $(iconv -f UTF-16 -t UTF-8 "$log" 2>/dev/null)"
[ -f "$start_menu/$shortcut_file" ] || fail "the Start-menu shortcut was not written beside a read-only desktop file"
chmod 644 "$own_file"
rm -f "$own_file"
clean_slate

[ "$failures" -eq 0 ] && echo "unwritable-folder checks passed"
exit "$failures"
