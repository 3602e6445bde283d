#!/usr/bin/env bash
# The interactive wizard of setup.exe, walked as a user would, under Wine on
# a virtual display (Xvfb) in the prefix WINEPREFIX: wizard_driver.exe starts
# setup.exe, reads the pages and presses their buttons. The launcher's chain
# to a browser ends in a stand-in that records the address
# (wine_env.sh's record_browser_starts).
set -euo pipefail
usage="usage: wizard_test.sh DRIVER_EXE SETUP_EXE PRODUCT_FACTS"
driver=${1:?$usage}
setup=${2:?$usage}
FACTS=${3:?$usage}
source "$(dirname "$0")/wine_env.sh"
version=$(fact version)
app_host=$(fact host)
setup_windows="Z:${setup//\//\\}"

# Wine makes windows only on an X display: a virtual one.
mkdir -p "$WINEPREFIX"
source "$(dirname "$0")/../common/xvfb.sh"
start_xvfb "$WINEPREFIX/xvfb.log" || { echo "FAIL: no virtual display"; exit 1; }
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$run_log"' EXIT

start_prefix
trap 'wineserver -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true; rm -f "$run_log"' EXIT
record_browser_starts
# With no window manager on the display, Wine waits 2 s for one at every
# window it hides; windows it does not hand to a manager end at once.
run reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f

clean_slate() {
    run reg delete "$uninstall_key" /f
    rm -rf "$install_dir" "$browser_record"
}

# Every walk runs Wine with the fixed address layout (tests/e2e/run-under-wine.sh
# says why): with Linux's random one, a driver here now and then died before
# it printed a line.
# Runs the driver's steps against setup.exe (wizard_driver.cpp names them);
# the driver waits for setup.exe itself, and its report goes into the
# failure message.
walk() {
    run "$driver" "$@" -- "$setup_windows"
    [ "$status" -eq 0 ] || fail "the wizard walk failed:"$'\n'"$(cat "$run_log")"
}

# The driver's `shown` steps of the last walk each printed every text that
# shows $1; each must underline exactly the access keys $2, so that a name's
# "&" shows as itself and adds no key of its own.
check_shown() {
    local line seen=0
    while IFS= read -r line; do
        [[ $line == *"$1"* ]] || continue
        seen=1
        [[ $line == *"\" access keys \"$2\"" ]] || fail "the wizard shows \"$1\" with access keys other than \"$2\": $line"
    done < <(grep -F 'shown: [' "$run_log")
    [ "$seen" = 1 ] || fail "the wizard showed no \"$1\""
}

# The runs that start nothing come first: the Wine session stays up between
# them, which saves its start each time.
echo "== cancelled on the first page: nothing installed, exit code 1"
clean_slate
walk title-contains "$PRODUCT Setup" shown "$PRODUCT $version" shown "Setup will install $PRODUCT just for you" \
    click-button 2 confirm wait-exit 1
check_shown "$PRODUCT $version" ""
check_shown "Setup will install $PRODUCT just for you" ""
[ -e "$install_dir" ] && fail "the cancelled wizard left $install_dir"
[ -n "$(entry_values)" ] && fail "the cancelled wizard wrote the uninstall entry"

# The wizard under a user interface language (LC_ALL for this run only):
# its title, a text of its first page and the label of the button that text
# names, then cancelled.
check_language() {
    local locale=$1 title=$2 text=$3 button=$4
    echo "== the wizard under $locale"
    # The driver reads non-ASCII expected texts through the locale's encoding:
    # without the locale generated they would arrive mangled.
    if LC_ALL=C grep -q '[^ -~]' <<<"$title$text$button" &&
        ! grep -qix "${locale%.UTF-8}.utf8" <<<"$(locale -a)"; then
        fail "the locale $locale is not installed (scripts/install-deps.sh generates it)"
        return
    fi
    local runner=(env "LC_ALL=$locale" setarch -R wine)
    walk title-contains "$title" text-contains "$text" text-contains "$button" click-button 2 confirm wait-exit 1
}
# NSIS's own title, and the project's welcome text, in each language; a
# language the installer does not offer falls back to English.
check_language de_DE.UTF-8 "Installation von $PRODUCT" "Klicken Sie auf Installieren, um fortzufahren." "&Installieren"
check_language ja_JP.UTF-8 "$PRODUCT セットアップ" "続行するには「インストール」をクリックしてください。" "インストール(&I)"
check_language sw_KE.UTF-8 "$PRODUCT Setup" "Click Install to continue." "&Install"
# Chinese by region: Hong Kong and Taiwan write Traditional, Singapore
# Simplified, though NSIS tells the Chinese apart only where a table has the
# very same language id (Taiwan's, mainland China's).
check_language zh_HK.UTF-8 "$PRODUCT 安裝" "按「安裝(I)」繼續。" "安裝(&I)"
check_language zh_TW.UTF-8 "$PRODUCT 安裝" "按「安裝(I)」繼續。" "安裝(&I)"
check_language zh_SG.UTF-8 "$PRODUCT 安装" "点击 [安装(I)] 继续。" "安装(&I)"

echo "== the uninstaller speaks the language the installer spoke"
clean_slate
runner=(env LC_ALL=de_DE.UTF-8 setarch -R wine)
run "$setup_windows" /S
runner=(setarch -R wine)
[ "$status" -eq 0 ] || fail "a silent install under German exited with $status"
folder=$(windows_path "$install_dir")
run "$driver" title-contains "Deinstallation von $PRODUCT" click-button 2 wait-exit 1 -- "$folder\\uninstall.exe" "_?=$folder"
[ "$status" -eq 0 ] || fail "the uninstaller, run under English, does not speak German:"$'\n'"$(cat "$run_log")"

echo "== the wizard installs, and its last page starts the launcher"
clean_slate
# The check box's label with its one access key, as the last page shows it.
walk title-contains "$PRODUCT" shown "$PRODUCT $version" click-button "Install" \
    checkbox-checked "Start $PRODUCT" shown "Start $PRODUCT" click-button "Finish" wait-exit 0
check_shown "Start $PRODUCT" S
browser_starts_done # the launcher and the chain it started
[ -f "$install_dir/$exe_name" ] && [ -f "$install_dir/uninstall.exe" ] ||
    fail "the install folder holds: $(ls -A "$install_dir" 2>/dev/null | tr '\n' ' ')"
entry_values | grep -qx "DisplayVersion=$version" || fail "no uninstall entry for version $version"
[ "$(grep -c "^https://$app_host/" "$browser_record" 2>/dev/null)" = 1 ] ||
    fail "the browser stand-in did not receive the address once: $(cat "$browser_record" 2>/dev/null)"

[ "$failures" -eq 0 ] && echo "wizard checks passed"
exit "$failures"
