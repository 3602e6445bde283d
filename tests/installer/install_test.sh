#!/usr/bin/env bash
# Silent install, the launcher started or not, and uninstall, under Wine in
# the prefix WINEPREFIX. The launcher's chain to a browser ends in a stand-in
# that records the address, so nothing opens outside the test and the test
# sees that the launcher really ran.
set -euo pipefail
usage="usage: install_test.sh SETUP_EXE PACKED_EXE PRODUCT COMPANY VERSION SHORTCUT_FILE APP_HOST"
setup=${1:?$usage}
packed=${2:?$usage}
PRODUCT=${3:?$usage}
company=${4:?$usage}
version=${5:?$usage}
shortcut=${6:?$usage}
app_host=${7:?$usage}
source "$(dirname "$0")/wine_env.sh"
start_prefix
stand_in="$WINEPREFIX/browser-stand-in.sh"
browser_record="$WINEPREFIX/browser.record"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$browser_record" >"$stand_in"
chmod +x "$stand_in"
run reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$stand_in" /f

clean_slate() {
    run reg delete "$uninstall_key" /f
    rm -rf "$install_dir" "$desktop/$shortcut" "$start_menu/$shortcut" "$browser_record"
}
shortcuts_written() { [ -f "$desktop/$shortcut" ] && [ -f "$start_menu/$shortcut" ]; }

echo "== silent install: files, uninstall entry, nothing started"
clean_slate
run "$setup" /S
wineserver -w
[ "$status" -eq 0 ] || fail "setup.exe /S exited with $status"
cmp -s "$packed" "$install_dir/$PRODUCT.exe" || fail "the installed $PRODUCT.exe is not the packed exe"
[ "$(ls -A "$install_dir" 2>/dev/null | sort | tr '\n' ' ')" = "$PRODUCT.exe uninstall.exe " ] ||
    fail "the install folder holds: $(ls -A "$install_dir" 2>/dev/null | tr '\n' ' ')"
kib() { echo $((($(stat -c %s "$1") + 1023) / 1024)); }
folder=$(windows_path "$install_dir")
expected=$(sort <<EOF
DisplayName=$PRODUCT
DisplayVersion=$version
Publisher=$company
DisplayIcon=$folder\\$PRODUCT.exe,0
InstallLocation=$folder
UninstallString="$folder\\uninstall.exe"
QuietUninstallString="$folder\\uninstall.exe" /S
NoModify=0x1
NoRepair=0x1
EstimatedSize=$(printf '0x%x' $(($(kib "$packed") + $(kib "$install_dir/uninstall.exe"))))
EOF
)
actual=$(entry_values)
[ "$actual" = "$expected" ] || fail "the uninstall entry differs:$(diff <(echo "$expected") <(echo "$actual"))"
shortcuts_written && fail "setup.exe /S started the launcher: its shortcuts are there"
[ -e "$browser_record" ] && fail "setup.exe /S led to a browser start"

echo "== /S /LAUNCH: the launcher runs once the files are in place"
run "$setup" /S /LAUNCH
wineserver -w # the installer, the launcher and the chain it started
[ "$status" -eq 0 ] || fail "setup.exe /S /LAUNCH exited with $status"
shortcuts_written || fail "after /S /LAUNCH the shortcut files are missing"
grep -q "^URL=https://$app_host/" "$desktop/$shortcut" 2>/dev/null ||
    fail "the desktop shortcut does not point at https://$app_host/"
[ "$(grep -c "^https://$app_host/" "$browser_record" 2>/dev/null)" = 1 ] ||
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
