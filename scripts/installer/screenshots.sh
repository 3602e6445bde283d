#!/usr/bin/env bash
# Pictures of setup.exe's wizard: every page, installer and uninstaller, in
# every language setup.exe speaks, each taken on a virtual display (Xvfb)
# once wizard_driver.exe has the page drawn, and cut to the wizard's window.
# SETUP_EXE is one built with HOLD_EVENT (scripts/installer/hold.nsh): each
# progress page waits until the driver sets that event, after its picture.
# Each language runs under its own locale, in a Wine prefix of its own (a
# copy of one set up here once), installs, and removes itself again, as the
# user Ann, whose profile is C:\Users\Ann.
#
#   screenshots.sh DRIVER_EXE SETUP_EXE HOLD_EVENT PRODUCT_FACTS WORK_DIR OUT_DIR [README_PNG]
#
# OUT_DIR/<Language>/<nn>-<page>.png, for each language of languages.nsh;
# README_PNG, when given: the English welcome and finish pages side by side.
# SCREENSHOT_LANGUAGES (names as in languages.nsh, blank-separated) limits
# the run to those.
set -euo pipefail
usage="usage: screenshots.sh DRIVER_EXE SETUP_EXE HOLD_EVENT PRODUCT_FACTS WORK_DIR OUT_DIR [README_PNG]"
driver=${1:?$usage}
setup=${2:?$usage}
hold_event=${3:?$usage}
facts=${4:?$usage}
product_script=$(cd "$(dirname "$0")/../product" && pwd)/product.py
fact() { /usr/bin/python3 "$product_script" fact "$facts" "$1"; }
product=$(fact name)
work=${5:?$usage}
out=${6:?$usage}
readme_png=${7:-}
here=$(cd "$(dirname "$0")" && pwd)
# Debian's Python, the one Debian's python3-pil (Pillow) is installed for,
# whichever python3 comes first on PATH.
pictures=(/usr/bin/python3 "$here/screenshots.py")
nsis_languages=${NSIS_LANGUAGE_FILES:-/usr/share/nsis/Contrib/Language files}

# The locale each language of the installer runs under.
declare -A locale_of=(
    [English]=en_US [German]=de_DE [French]=fr_FR [Spanish]=es_ES [Italian]=it_IT
    [PortugueseBR]=pt_BR [Polish]=pl_PL [Russian]=ru_RU [Turkish]=tr_TR [Japanese]=ja_JP
    [Korean]=ko_KR [SimpChinese]=zh_CN [TradChinese]=zh_TW
)
mapfile -t languages < <(sed -n 's/^!insertmacro MUI_LANGUAGE "\(.*\)"\r\{0,1\}$/\1/p' "$here/languages.nsh")
if [ -n "${SCREENSHOT_LANGUAGES:-}" ]; then
    read -ra languages <<<"$SCREENSHOT_LANGUAGES"
fi
available_locales=$(locale -a)
for language in "${languages[@]}"; do
    locale=${locale_of[$language]:-}
    [ -n "$locale" ] || { echo "screenshots.sh: no locale for $language: add it to locale_of" >&2; exit 1; }
    grep -qix "$locale.utf8" <<<"$available_locales" ||
        { echo "screenshots.sh: the locale $locale.UTF-8 is not generated (scripts/install-deps.sh)" >&2; exit 1; }
done

# The Windows form of a Linux path (Z: is the Linux root).
windows_path() {
    local path
    path=$(realpath -m "$1")
    echo "Z:${path//\//\\}"
}

export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
# Wine names the profile after USER: the pictures show a user a reader would
# expect, not the build machine's account.
profile_user=Ann
export USER=$profile_user LOGNAME=$profile_user
mkdir -p "$work" "$out"
work=$(cd "$work" && pwd)
go="$work/go" # the file that lets a paused wizard go on
rm -f "$go"

# The display, whose screen Xvfb keeps in a file (-fbdir) that is read for
# each picture; its number Xvfb picks itself (-displayfd).
mkdir -p "$work/screen"
source "$(dirname "$0")/../../tests/common/xvfb.sh"
# A black root (-br): where nothing is drawn yet the screen is one colour.
start_xvfb "$work/xvfb.log" -nocursor -br -fbdir "$work/screen"
prefix=""
stop() {
    [ -z "$prefix" ] || WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
}
trap stop EXIT
framebuffer="$work/screen/Xvfb_screen0"

# The prefix every language starts from: user folders that are real folders
# (not links to the Linux home), windows without a window manager (else Wine
# waits 2 s for one at every window it hides), and a browser that does
# nothing, for the launcher the last page starts. Wine's own fonts, from
# Debian's fonts-wine, go into its Fonts folder, where Wine looks: Marlett
# draws the caption buttons (else they show letters), Tahoma the dialogs as
# on Windows. The profiles' folder is C:\Users, as Windows names it, where
# Wine writes C:\users: the folder and every path the registry keeps.
wine_fonts=/usr/share/wine/fonts
base="$work/base-prefix"
profile="$base/drive_c/Users/$profile_user"
if [ ! -f "$base/ready" ] || [ ! -d "$profile" ]; then
    echo "setting up $base"
    rm -rf "$base"
    prefix=$base
    export WINEPREFIX=$base
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d true /f </dev/null >/dev/null 2>&1
    wineserver -w
    for link in "$base/drive_c/users/$profile_user"/*; do
        if [ -L "$link" ]; then
            rm "$link"
            mkdir "$link"
        fi
    done
    for font in marlett.ttf tahoma.ttf tahomabd.ttf; do
        [ ! -f "$wine_fonts/$font" ] || cp "$wine_fonts/$font" "$base/drive_c/windows/Fonts/"
    done
    wineserver -k 2>/dev/null || true # its registry saved before the copies
    mv "$base/drive_c/users" "$base/drive_c/Users"
    sed -i 's/C:\\\\users/C:\\\\Users/g' "$base/system.reg" "$base/user.reg" "$base/userdef.reg"
    prefix=""
    touch "$base/ready"
fi

# Runs the driver with the steps after the pages, up to "--"; a page is
# NAME=TEXT, the picture's name and a text the page shows. At each "paused"
# line the driver prints, the page is drawn: once the lines after it up to
# "waiting for" are written too, its picture is taken from the screen as
# soon as the display shows it (screenshots.py take), and the wizard goes
# on. The texts the driver printed with that line must hold the page's text,
# else the picture would show another page. Any failure ends the program
# and the walk with 1.
walk() {
    local names=() expected=()
    while [ "$1" != "--" ]; do
        names+=("${1%%=*}")
        expected+=("${1#*=}")
        shift
    done
    shift
    local log="$work/$language/${names[0]}.log" taken=0 status=0 line shown before
    env "LC_ALL=$locale.UTF-8" wine "$driver_windows" --timeout 30 "$@" </dev/null >"$log" 2>&1 &
    local pid=$!
    while :; do
        line=$(grep -a '^paused ' "$log" | sed -n "$((taken + 1))p" || true)
        if [ -n "$line" ] && [ "$(grep -ac '^waiting for ' "$log")" -gt "$taken" ]; then
            [ "$taken" -lt ${#names[@]} ] || { echo "FAIL: $language: more pauses than pages" >&2; break; }
            shown=$(awk -v n=$((taken + 1)) '/^paused /{c++; if (c == n) {on = 1; next}}
                on && /^waiting for /{exit} on' "$log")
            if [[ "$shown" != *"${expected[$taken]}"* ]]; then
                echo "FAIL: $language: ${names[$taken]} shows a page without \"${expected[$taken]}\":" >&2
                echo "$shown" >&2
                wineserver -k
                wait "$pid" || true
                return 1
            fi
            read -r _ left top right bottom <<<"${line%$'\r'}"
            before=()
            [ "$taken" -eq 0 ] || before=("$out/$language/${names[$((taken - 1))]}.png")
            if ! "${pictures[@]}" take "$framebuffer" "$left" "$top" "$right" "$bottom" \
                "$out/$language/${names[$taken]}.png" "${before[@]}"; then
                echo "FAIL: $language: no picture of ${names[$taken]}" >&2
                wineserver -k
                wait "$pid" || true
                return 1
            fi
            taken=$((taken + 1))
            touch "$go"
        elif ! kill -0 "$pid" 2>/dev/null; then
            break
        else
            sleep 0.1
        fi
    done
    wait "$pid" || status=$?
    if [ "$status" -ne 0 ] || [ "$taken" -ne ${#names[@]} ]; then
        echo "FAIL: $language: the wizard walk ended with $status after $taken of ${#names[@]} pictures:" >&2
        cat "$log" >&2
        return 1
    fi
}

driver_windows=$(windows_path "$driver")
setup_windows=$(windows_path "$setup")
go_windows=$(windows_path "$go")
folder="C:\\Users\\$profile_user\\AppData\\Local\\$(fact installFolder)"
started=$SECONDS
for language in "${languages[@]}"; do
    locale=${locale_of[$language]}
    echo "== $language ($locale.UTF-8)"
    declare -A text=()
    while IFS='=' read -r name value; do
        text[$name]=$value
    done < <("${pictures[@]}" texts "$nsis_languages/$language.nsh" "$here/lang/$language.nsh" "$product")
    rm -rf "${out:?}/$language" "${work:?}/$language"
    mkdir -p "$out/$language" "$work/$language"
    prefix="$work/$language/prefix"
    cp -a "$base" "$prefix"
    export WINEPREFIX=$prefix
    # The welcome page names the folder in Ann's profile. Each progress page
    # waits for the hold's event, which the driver sets once the page's
    # picture is taken.
    walk "01-welcome=${text[welcome]}" "02-installing=${text[installing]}" "03-finish=${text[finish]}" -- \
        title-contains "$product" text-contains "${text[welcome]}" text-contains "$folder" pause "$go_windows" \
        click-button 1 text-contains "${text[installing]}" pause "$go_windows" set-event "$hold_event" \
        text-contains "${text[finish]}" checkbox-checked "${text[start]}" pause "$go_windows" \
        click-button 1 wait-exit 0 -- "$setup_windows" ||
        { echo "FAIL: $language: the install walk failed" >&2; exit 1; }
    wineserver -w # the launcher the last page started
    walk "04-uninstall-confirm=${text[confirm]}" "05-uninstalling=${text[uninstalling]}" \
        "06-uninstalled=${text[uninstalled]}" -- \
        text-contains "${text[confirm]}" pause "$go_windows" \
        click-button 1 text-contains "${text[uninstalling]}" pause "$go_windows" set-event "$hold_event" \
        text-contains "${text[uninstalled]}" pause "$go_windows" \
        click-button 1 wait-exit 0 -- "$folder\\uninstall.exe" "_?=$folder" ||
        { echo "FAIL: $language: the uninstall walk failed" >&2; exit 1; }
    wineserver -k
    rm -rf "$prefix"
    prefix=""
    unset text
done
echo "${#languages[@]} languages in $((SECONDS - started)) s: $out"

if [ -n "$readme_png" ]; then
    mkdir -p "$(dirname "$readme_png")"
    "${pictures[@]}" pair "$readme_png" "$out/English/01-welcome.png" "$out/English/03-finish.png"
    echo "wrote $readme_png ($(stat -c %s "$readme_png") bytes)"
fi
