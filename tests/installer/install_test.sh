#!/usr/bin/env bash
# Silent install, the launcher started or not, the shortcut files written at
# install, and uninstall, under Wine in the prefix WINEPREFIX. The launcher's
# chain to a browser ends in a stand-in that records the address, so nothing
# opens outside the test and the test sees whether the launcher ran.
set -euo pipefail
usage="usage: install_test.sh SETUP_EXE PACKED_EXE NOTICES PRODUCT_FACTS"
setup=${1:?$usage}
packed=${2:?$usage}
notices=${3:?$usage}
FACTS=${4:?$usage}
source "$(dirname "$0")/wine_env.sh"
company=$(fact company)
version=$(fact version)
shortcut=$shortcut_file
app_url=$(fact appUrl)
start_prefix
record_browser_starts

clean_slate() {
    run reg delete "$uninstall_key" /f
    rm -rf "$install_dir" "$desktop/$shortcut" "$start_menu/$shortcut" "$browser_record"
}
shortcuts_written() { [ -f "$desktop/$shortcut" ] && [ -f "$start_menu/$shortcut" ]; }

echo "== silent install: files, uninstall entry, shortcut files, nothing started"
clean_slate
rm -rf "$(dirname "$(dirname "$start_menu")")" # Start Menu and Programs: made at install
day_before=$(date +%Y%m%d)
run "$setup" /S
browser_starts_done
day_after=$(date +%Y%m%d)
[ "$status" -eq 0 ] || fail "setup.exe /S exited with $status"
cmp -s "$packed" "$install_dir/$exe_name" || fail "the installed $exe_name is not the packed exe"
cmp -s "$notices" "$install_dir/THIRD-PARTY-NOTICES.txt" || fail "the installed notices are not the build's"
[ "$(ls -A "$install_dir" 2>/dev/null | sort | tr '\n' ' ')" = "$installed_files" ] ||
    fail "the install folder holds: $(ls -A "$install_dir" 2>/dev/null | tr '\n' ' ')"
kib() { echo $((($(stat -c %s "$1") + 1023) / 1024)); }
folder=$(windows_path "$install_dir")
expected=$(sort <<EOF
DisplayName=$PRODUCT
DisplayVersion=$version
Publisher=$company
DisplayIcon=$folder\\$exe_name,0
InstallLocation=$folder
UninstallString="$folder\\uninstall.exe"
QuietUninstallString="$folder\\uninstall.exe" /S
NoModify=0x1
NoRepair=0x1
EstimatedSize=$(printf '0x%x' $(($(kib "$packed") + $(kib "$install_dir/uninstall.exe"))))
InstallDate=$day_after
URLInfoAbout=$app_url
InstallerLanguage=0x409
EOF
)
actual=$(entry_values)
[ "$day_before" = "$day_after" ] || actual=${actual/InstallDate=$day_before/InstallDate=$day_after}
[ "$actual" = "$expected" ] || fail "the uninstall entry differs:$(diff <(echo "$expected") <(echo "$actual"))"
[ -e "$browser_record" ] && fail "setup.exe /S led to a browser start"
shortcuts_written || fail "setup.exe /S did not write both shortcut files"
# The launcher itself, in the same home, writes the same bytes.
mkdir -p "$WINEPREFIX/from-setup"
cp "$desktop/$shortcut" "$WINEPREFIX/from-setup/desktop"
cp "$start_menu/$shortcut" "$WINEPREFIX/from-setup/start-menu"
rm -f "$desktop/$shortcut" "$start_menu/$shortcut"
run "$install_dir/$exe_name"
browser_starts_done # before the record goes: a late line would land in the next case
for file in desktop start-menu; do
    written=$([ "$file" = desktop ] && echo "$desktop/$shortcut" || echo "$start_menu/$shortcut")
    cmp -s "$WINEPREFIX/from-setup/$file" "$written" ||
        fail "setup.exe's $file shortcut differs from the launcher's: $(od -c "$WINEPREFIX/from-setup/$file" | head -3)"
done
rm -rf "$WINEPREFIX/from-setup" "$browser_record"

echo "== an existing hidden shortcut is rewritten in place and stays hidden; a missing Desktop is not made"
printf 'old and longer than the new content, %0200d\r\n' 0 >"$desktop/$shortcut"
run attrib +h "$(windows_path "$desktop")\\$shortcut"
cp "$start_menu/$shortcut" "$WINEPREFIX/launcher-bytes"
run "$setup" /S
[ "$status" -eq 0 ] || fail "reinstalling over a hidden shortcut exited with $status"
cmp -s "$WINEPREFIX/launcher-bytes" "$desktop/$shortcut" || fail "the hidden shortcut was not rewritten with the launcher's bytes"
run attrib "$(windows_path "$desktop")\\$shortcut"
[[ "$(head -c 12 "$run_log")" == *H* ]] || fail "the hidden shortcut is no longer hidden: $(cat "$run_log")"
rm -rf "$desktop"
rm -f "$start_menu/$shortcut"
run "$setup" /S
[ "$status" -eq 0 ] || fail "installing without a Desktop folder exited with $status"
[ -e "$desktop" ] && fail "setup.exe created the Desktop folder"
cmp -s "$WINEPREFIX/launcher-bytes" "$start_menu/$shortcut" || fail "without a Desktop, the Start-menu shortcut was not written"
mkdir "$desktop"
rm -f "$WINEPREFIX/launcher-bytes"

echo "== /S /LAUNCH: the launcher runs once the files are in place"
run "$setup" /S /LAUNCH
browser_starts_done # the installer, the launcher and the chain it started
[ "$status" -eq 0 ] || fail "setup.exe /S /LAUNCH exited with $status"
shortcuts_written || fail "after /S /LAUNCH the shortcut files are missing"
grep -qxF "URL=$app_url"$'\r' "$desktop/$shortcut" 2>/dev/null ||
    fail "the desktop shortcut does not point at $app_url"
[ "$(grep -cxF "$app_url" "$browser_record" 2>/dev/null)" = 1 ] ||
    fail "the browser stand-in did not receive the address once: $(cat "$browser_record" 2>/dev/null)"

echo "== uninstall by QuietUninstallString: everything of ours goes, nothing else"
touch "$desktop/Other.url" "$start_menu/Other.url"
# A Desktop the shell redirects elsewhere: the launcher writes under
# USERPROFILE, so the file of the same name there is not ours.
redirected="$WINEPREFIX/drive_c/RedirectedDesktop"
mkdir -p "$redirected"
touch "$redirected/$shortcut"
for folders in 'User Shell Folders' 'Shell Folders'; do
    run reg add "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\$folders" /v Desktop /d 'C:\RedirectedDesktop' /f
done
mkdir -p "$programs/Other"
touch "$programs/Other/keep.txt"
quiet=$(entry_values | sed -n 's/^QuietUninstallString=//p')
uninstaller=$(sed -nE 's/^"([^"]+)" \/S$/\1/p' <<<"$quiet")
[ -n "$uninstaller" ] || fail "QuietUninstallString is not a quoted path followed by /S: $quiet"
run "$uninstaller" /S
wineserver -w # the uninstaller runs on from a copy in a temporary folder
[ "$status" -eq 0 ] || fail "the uninstaller exited with $status"
[ -e "$install_dir" ] && fail "the install folder is still there: $(ls -A "$install_dir" | tr '\n' ' ')"
[ -n "$(entry_values)" ] && fail "the uninstall entry is still there"
[ -e "$desktop/$shortcut" ] && fail "the desktop shortcut is still there"
[ -e "$start_menu/$shortcut" ] && fail "the Start-menu shortcut is still there"
for kept in "$desktop/Other.url" "$start_menu/Other.url" "$programs/Other/keep.txt" "$redirected/$shortcut"; do
    [ -f "$kept" ] || fail "the uninstaller removed $kept"
done
rm -rf "$desktop/Other.url" "$start_menu/Other.url" "$programs/Other" "$redirected"
for folders in 'User Shell Folders' 'Shell Folders'; do
    run reg add "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\$folders" /v Desktop /d "$(windows_path "$desktop")" /f
done

echo "== uninstall with the shortcuts already gone and a file of the user's in the folder"
clean_slate
run "$setup" /S
touch "$install_dir/notes.txt"
uninstall_in_place
wineserver -w
[ "$status" -eq 0 ] || fail "uninstalling with the shortcuts already gone exited with $status"
[ "$(ls -A "$install_dir" 2>/dev/null | sort | tr '\n' ' ')" = "notes.txt uninstall.exe " ] ||
    fail "the install folder should keep the user's file (and the running uninstaller);" \
        "it holds: $(ls -A "$install_dir" 2>/dev/null | tr '\n' ' ')"
[ -n "$(entry_values)" ] && fail "the uninstall entry is still there"
clean_slate

[ "$failures" -eq 0 ] && echo "installer checks passed"
exit "$failures"
