#!/usr/bin/env bash
# A maker's fork carries nothing of the placeholder product. In a copy of the
# working tree, a product.json names another maker, host, address and icon
# (a picture drawn here); `make release` there, as release.yml runs it, and
# maker_fork_check.py checks the release files and what setup.exe packs.
# The unit tests, built there, pass with the maker's values.
# setup.exe installs under Wine: the uninstall entry and the shortcut files
# name the maker's values.
#
# Without IDENTITY, the fork is Fabrikam's, installed into a folder given
# with /D; then the order the README's steps take: a second copy builds the
# placeholder first, then gets the maker's product.json, then `make release`:
# its release files are those of the first copy, byte for byte, so nothing
# in them is left from the placeholder build.
#
# With IDENTITY, one of the names below, in the table that between its rows
# uses every kind of character a name may hold: the fork is that maker's, and
# setup.exe installs into its own folder; the installed exe runs and writes
# the shortcut files again; and the wizard test (WIZARD_DRIVER) walks the
# fork's setup.exe, which must show the name as written.
# Usage: maker_fork.sh SOURCE_DIR [IDENTITY WIZARD_DRIVER]
set -uo pipefail
usage="usage: maker_fork.sh SOURCE_DIR [IDENTITY WIZARD_DRIVER]"
source=${1:?$usage}
identity=${2:-}
python=/usr/bin/python3 # Debian's, with python3-pil
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# The copies are no git checkouts: the release files take the commit's time
# from here, the same for both. An identity's fork is committed in a year of
# its own, which its copyright's default must name.
if [ -z "${2:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct)
else
    SOURCE_DATE_EPOCH=1909094400 # 2030-07-01
fi
export SOURCE_DATE_EPOCH
# Names reach Wine's programs, and come back from them, in UTF-8.
export LC_ALL=C.UTF-8

# The worst an address may hold: each character that is special somewhere it
# goes (NSIS's $ and $(...), CMake's ;, C++'s trigraphs, YAML's ' & ! % : *,
# the shell's $ & ' ; ( )), and percent-encoded bytes.
host=notes.fabrikam.example
path="/n\$INSTDIR/\$(Lang)\$\$0/a&b'c;d%20e+f!g(h)*i,j=k:l@m~n_o.p-q??=r??/s?t=\$R0&u='v';w%2F"
address="https://$host$path"
version=2.3.4
# Each identity: the product.json keys it writes (name, company, and what
# else it gives), the file name its release files take, and its winget id.
# "" is a key it leaves to its default.
given_file_name="" given_package_id="" given_copyright="" given_description=""
# shellcheck disable=SC2016 # the names are written as a maker writes them, unexpanded
case $identity in
"")
    name="Fabrikam Notes" company="Fabrikam Ltd" file_name=Fabrikam-Notes package_id=FabrikamLtd.FabrikamNotes
    ;;
unicode) # Latin letters with marks, in the name and the company
    name="Café Nordlys" company="Smith & Søn AS" file_name=Cafe-Nordlys package_id=SmithSnAS.CafeNordlys
    ;;
cjk) # nothing of the name is left for a file name: the maker gives one
    name="ノート" company="株式会社ノート" file_name=Note package_id=NoteKK.Note
    given_file_name=Note given_package_id=$package_id
    ;;
punctuation) # a blank, ' & % ; # and the rest of what a file name may hold
    name="Kari's Cafe & Bar; 100% #1" company="O'Neill & Sons (R&D) [Nordic] +=,@~^! AS"
    file_name=Karis-Cafe-Bar-100-1 package_id=ONeillSonsRDNordicAS.KarisCafeBar1001
    ;;
dollar) # what NSIS, CMake, make and the shell would expand, and a backslash
    name='Nordlys `$1` {beta} ${CMAKE_SOURCE_DIR}' company='Back\slash `tick` $(Lang) $$0 AS'
    file_name=Nordlys-1-beta-CMAKE_SOURCE_DIR package_id=BackslashtickLang0AS.Nordlys1betaCMAKE_SOURCE_DIR
    given_copyright='© 2030 Back\slash `tick` ${HOME} %APPDATA%'
    given_description='Notes for $USERPROFILE & %APPDATA% (beta) [x] ~ ^ \ ノート'
    ;;
*)
    echo "$usage: no identity $identity"
    exit 2
    ;;
esac
if [ -n "$identity" ]; then
    driver=${3:?$usage}
fi
setup_file=$file_name-$version-setup.exe
release_url=https://downloads.fabrikam.example/notes/$version

# $1: the copy's folder. The maker's product.json and picture.
make_it_yours() {
    mkdir -p "$1/art"
    "$python" - "$1" "$name" "$company" "$path" "$version" "$given_file_name" "$given_package_id" \
        "$given_copyright" "$given_description" <<'PY'
import json, sys
from PIL import Image, ImageDraw
folder, name, company, path, version, file_name, package_id, copyright, description = sys.argv[1:]
# Four coloured quarters and a white ring: nothing like the drawn icon.
picture = Image.new("RGBA", (256, 256))
draw = ImageDraw.Draw(picture)
for (x, y), colour in zip([(0, 0), (128, 0), (0, 128), (128, 128)],
                          [(230, 90, 20, 255), (20, 150, 140, 255), (250, 200, 30, 255), (60, 40, 140, 255)]):
    draw.rectangle([x, y, x + 127, y + 127], fill=colour)
draw.ellipse([48, 48, 207, 207], outline=(255, 255, 255, 255), width=24)
picture.save(f"{folder}/art/fabrikam.png")
product = {"name": name, "company": company, "host": "notes.fabrikam.example", "path": path,
           "version": version, "icon": "art/fabrikam.png"}
for key, value in (("fileName", file_name), ("packageId", package_id), ("copyright", copyright),
                   ("description", description)):
    if value:
        product[key] = value
with open(f"{folder}/product.json", "w", encoding="utf-8") as f:
    json.dump(product, f, indent=2, ensure_ascii=False)
PY
}

# $1: the copy's folder. What maker_fork_check.py expects of its release.
expect() {
    "$python" - "$scratch/expected.json" "$1" "$name" "$company" "$version" "$address" "$release_url" \
        "$file_name" "$package_id" "$given_copyright" "$given_description" <<'PY'
import json, os, sys, time
out, folder, name, company, version, address, release_url, file_name, package_id, copyright, description = sys.argv[1:]
year = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"])).tm_year
with open(out, "w", encoding="utf-8") as f:
    json.dump({"name": name, "company": company, "version": version, "address": address,
               "releaseUrl": release_url, "fileName": file_name, "packageId": package_id,
               "copyright": copyright or f"Copyright (C) {year} {company}",
               "description": description or f"{name} opens the {name} web application in its own window.",
               "license": "Proprietary", "picture": f"{folder}/art/fabrikam.png",
               "facts": f"{folder}/build/windows/generated/product-facts.json"}, f)
PY
}

# shellcheck source=../common/copy_tree.sh
. "$(dirname "$0")/../common/copy_tree.sh"

# --- the fork ------------------------------------------------------------------
fork=$scratch/fork
copy_tree "$source" "$fork"
make_it_yours "$fork"
cd "$fork" || exit 1

# A tag that is not v<version> stops the release before anything is built.
if [ -z "$identity" ]; then
    if make release RELEASE_TAG=v2.3.5 RELEASE_URL="$release_url" >make.log 2>&1; then
        fail "make release RELEASE_TAG=v2.3.5 built version $version"
    elif ! tr -s ' \n' ' ' <make.log | grep -qF "RELEASE_TAG 'v2.3.5' does not name this build's version $version"; then
        fail "make release RELEASE_TAG=v2.3.5 stopped without saying why: $(tail -5 make.log)"
    fi
    [ ! -e build/windows/windows-launcher.exe ] && [ ! -e build/dist ] ||
        fail "make release RELEASE_TAG=v2.3.5 built something before it stopped"
fi

make release RELEASE_TAG=v$version RELEASE_URL="$release_url" >make.log 2>&1 || {
    cat make.log
    exit 1
}
grep -qxF "Address: $address" make.log || fail "the configure did not print the address it builds: $address"

expect "$fork"
"$python" "$source/tests/build/maker_fork_check.py" build/dist "$scratch/expected.json" || failures=$((failures + 1))
[ -f "build/dist/$setup_file" ] || {
    echo "FAIL: no $setup_file to install; the release holds: $(ls -A build/dist)"
    exit 1
}

# --- the unit tests, with the maker's product.json ----------------------------------
# The tests take the shortcut's name and the address from the headers the
# build makes from product.json, so a maker's `make test` passes as ours does.
# Without debug information they build in about half the time.
if ! { cmake --preset native -DCMAKE_CXX_FLAGS_DEBUG=-g0 && cmake --build --preset native --target unit-tests &&
    build/native/unit-tests --gtest_brief=1; } >unit.log 2>&1; then
    fail "the unit tests fail with the maker's product.json: $(grep -E '^\[  FAILED|error' unit.log | head -20)"
fi

# --- installed under Wine --------------------------------------------------------
FACTS=$fork/build/windows/generated/product-facts.json
WINEPREFIX=$fork/build/maker-prefix
failures_so_far=$failures
source "$source/tests/installer/wine_env.sh" # its own count of failures starts at 0
failures=$failures_so_far
[ "$PRODUCT" = "$name" ] || fail "the build's facts name the product '$PRODUCT', not '$name'"
start_prefix
trap 'wineserver -k 2>/dev/null || true; rm -f "$run_log"; rm -rf "$scratch"' EXIT
# Where the name as written puts the installation and its entry.
install_dir=$(users_folder)/AppData/Local/Programs/$name
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'"\\$name"
# The uninstall entry's values as NAME=VALUE lines, read from `reg export`,
# which writes UTF-16 (reg query would print them in the console's code page).
entry_as_written() {
    rm -f "$WINEPREFIX/drive_c/entry.reg"
    "${runner[@]}" reg export "$uninstall_key" 'C:\entry.reg' /y </dev/null >/dev/null 2>&1 || return 0
    "$python" - "$WINEPREFIX/drive_c/entry.reg" <<'PY'
import re, sys
with open(sys.argv[1], encoding="utf-16") as f:
    for name, value in re.findall(r'^"((?:[^"\\]|\\.)*)"="((?:[^"\\]|\\.)*)"\r?$', f.read(), re.M):
        print(re.sub(r"\\(.)", r"\1", name) + "=" + re.sub(r"\\(.)", r"\1", value))
PY
}
if [ -z "$identity" ]; then
    install_dir=$WINEPREFIX/drive_c/maker-fork
    run build/dist/"$setup_file" /S '/D=C:\maker-fork'
else
    run build/dist/"$setup_file" /S
fi
wineserver -w
[ "$status" -eq 0 ] || fail "setup.exe /S exited with $status: $(cat "$run_log")"
entry=$(entry_as_written)
for value in "DisplayName=$name" "Publisher=$company" "DisplayVersion=$version" "URLInfoAbout=$address"; do
    grep -qxF -- "$value" <<<"$entry" || fail "the uninstall entry has no $value; it holds: $entry"
done
[ -f "$install_dir/$name.exe" ] ||
    fail "setup.exe did not install ${install_dir#"$WINEPREFIX"/}/$name.exe: $(ls -A "${install_dir%/*}" 2>&1)"
printf '[InternetShortcut]\r\nURL=%s\r\nIconIndex=0\r\n' "$address" >"$scratch/shortcut"
# $1: who wrote them. Each shortcut file, by the name as written, holds the
# address; no other file is beside it.
check_shortcuts() {
    local folder
    for folder in "$desktop" "$start_menu"; do
        cmp -s "$folder/$name.url" "$scratch/shortcut" ||
            fail "$1 wrote ${folder#"$WINEPREFIX"/}/$name.url as $(od -c "$folder/$name.url" 2>&1 | head -5)," \
                "not the maker's address; the folder holds: $(ls -A "$folder")"
    done
}
check_shortcuts setup.exe
if [ -n "$identity" ]; then
    # The installed exe, started by its name, writes them again.
    rm -f "$desktop/$name.url" "$start_menu/$name.url"
    record_browser_starts
    run "$(windows_path "$install_dir")\\$name.exe"
    browser_starts_done
    [ "$status" -eq 0 ] || fail "the installed $name.exe exited with $status: $(cat "$run_log")"
    check_shortcuts "the installed $name.exe"
    [ "$(ls -A "$desktop")" = "$name.url" ] || fail "the desktop holds: $(ls -A "$desktop"), not $name.url alone"
    [ "$(grep -cxF -- "$address" "$browser_record" 2>/dev/null)" = 1 ] ||
        fail "the installed exe did not hand the address over once: $(cat "$browser_record" 2>/dev/null)"
fi
run "$(windows_path "$install_dir")\\uninstall.exe" /S
wineserver -w
[ -z "$(entry_as_written)" ] || fail "the uninstaller left the entry"
wineserver -k 2>/dev/null || true

if [ -n "$identity" ]; then
    # --- the wizard, on a virtual display, in a prefix of its own -----------------------
    WINEPREFIX=$fork/build/wizard-prefix "$source/tests/installer/wizard_test.sh" "$driver" \
        "$fork/build/dist/$setup_file" "$FACTS" || failures=$((failures + 1))
    if [ "$identity" = dollar ]; then
        # make passes a "$" given on its command line as written too.
        cd "$fork" || exit 1
        given='Nordlys R&D $1 (beta) $$2'
        make build LAUNCHER_PRODUCT="$given" >make.log 2>&1 || {
            cat make.log
            exit 1
        }
        "$python" "$source/tests/build/maker_fork_check.py" --strings build/windows/windows-launcher.exe >strings.json
        "$python" - strings.json "$FACTS" "$given" <<'PY' || fail "make build LAUNCHER_PRODUCT='$given' did not build that name"
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    product = json.load(f).get("ProductName")
with open(sys.argv[2], encoding="utf-8") as f:
    configured = json.load(f)["name"]
if product != sys.argv[3]:
    print(f"make build LAUNCHER_PRODUCT=... configured the name {configured!r}; the exe's ProductName is {product!r}")
sys.exit(product != sys.argv[3])
PY
    fi
    [ "$failures" -eq 0 ] && echo "the $identity maker's fork carries its names as written"
    exit "$failures"
fi

# --- the README's order: the placeholder first ---------------------------------------
trap_copy=$scratch/first-placeholder
copy_tree "$source" "$trap_copy"
cd "$trap_copy" || exit 1
make build >make.log 2>&1 || {
    cat make.log
    exit 1
}
grep -aqF "https://zorvant.example.com/" build/windows/windows-launcher.exe ||
    fail "the placeholder's first build does not hold the placeholder's address"
make_it_yours "$trap_copy"
make release RELEASE_TAG=v$version RELEASE_URL="$release_url" >make.log 2>&1 || {
    cat make.log
    exit 1
}
expect "$trap_copy"
"$python" "$source/tests/build/maker_fork_check.py" build/dist "$scratch/expected.json" || failures=$((failures + 1))
if ! diff -r "$fork/build/dist" build/dist >/dev/null; then
    fail "after a placeholder build, the release differs from the fork's: $(diff -rq "$fork/build/dist" build/dist)"
fi

[ "$failures" -eq 0 ] && echo "the maker's fork carries nothing of the placeholder"
exit "$failures"
