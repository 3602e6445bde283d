#!/usr/bin/env bash
# A maker's fork carries nothing of the placeholder product. In a copy of the
# working tree, a product.json names another maker, host, address and icon
# (a picture drawn here); `make release` there, as release.yml runs it, and
# maker_fork_check.py checks the release files and what setup.exe packs.
# The unit tests, built there, pass with the maker's values.
# setup.exe installs under Wine: the uninstall entry and the shortcut files
# name the maker's values. Then the order the README's steps take: a second
# copy builds the placeholder first, then gets the maker's product.json, then
# `make release`: its release files are those of the first copy, byte for
# byte, so nothing in them is left from the placeholder build.
# Usage: maker_fork.sh SOURCE_DIR
set -uo pipefail
source=${1:?usage: maker_fork.sh SOURCE_DIR}
python=/usr/bin/python3 # Debian's, with python3-pil
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# The copies are no git checkouts: the release files take the commit's time
# from here, the same for both.
SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct)
export SOURCE_DATE_EPOCH

# The worst an address may hold: each character that is special somewhere it
# goes (NSIS's $ and $(...), CMake's ;, C++'s trigraphs, YAML's ' & ! % : *,
# the shell's $ & ' ; ( )), and percent-encoded bytes.
name="Fabrikam Notes"
company="Fabrikam Ltd"
version=2.3.4
path="/n\$INSTDIR/\$(Lang)\$\$0/a&b'c;d%20e+f!g(h)*i,j=k:l@m~n_o.p-q??=r??/s?t=\$R0&u='v';w%2F"
address="https://notes.fabrikam.example$path"
release_url=https://downloads.fabrikam.example/notes/$version

# $1: the copy's folder. The maker's product.json and picture.
make_it_yours() {
    mkdir -p "$1/art"
    "$python" - "$1" "$name" "$company" "$path" "$version" <<'PY'
import json, sys
from PIL import Image, ImageDraw
folder, name, company, path, version = sys.argv[1:]
# Four coloured quarters and a white ring: nothing like the drawn icon.
picture = Image.new("RGBA", (256, 256))
draw = ImageDraw.Draw(picture)
for (x, y), colour in zip([(0, 0), (128, 0), (0, 128), (128, 128)],
                          [(230, 90, 20, 255), (20, 150, 140, 255), (250, 200, 30, 255), (60, 40, 140, 255)]):
    draw.rectangle([x, y, x + 127, y + 127], fill=colour)
draw.ellipse([48, 48, 207, 207], outline=(255, 255, 255, 255), width=24)
picture.save(f"{folder}/art/fabrikam.png")
with open(f"{folder}/product.json", "w") as f:
    json.dump({"name": name, "company": company, "host": "notes.fabrikam.example", "path": path,
               "version": version, "icon": "art/fabrikam.png"}, f, indent=2)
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
if make release RELEASE_TAG=v2.3.5 RELEASE_URL="$release_url" >make.log 2>&1; then
    fail "make release RELEASE_TAG=v2.3.5 built version $version"
elif ! tr -s ' \n' ' ' <make.log | grep -qF "RELEASE_TAG 'v2.3.5' does not name this build's version $version"; then
    fail "make release RELEASE_TAG=v2.3.5 stopped without saying why: $(tail -5 make.log)"
fi
[ ! -e build/windows/windows-launcher.exe ] && [ ! -e build/dist ] ||
    fail "make release RELEASE_TAG=v2.3.5 built something before it stopped"

make release RELEASE_TAG=v$version RELEASE_URL="$release_url" >make.log 2>&1 || {
    cat make.log
    exit 1
}
grep -qxF "Address: $address" make.log || fail "the configure did not print the address it builds: $address"

year=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y) # the commit's, as the build takes it
cat >"$scratch/expected.json" <<EOF
{"name": "$name", "company": "$company", "version": "$version", "releaseUrl": "$release_url",
 "copyright": "Copyright (C) $year $company", "packageId": "FabrikamLtd.FabrikamNotes",
 "fileName": "Fabrikam-Notes", "facts": "$fork/build/windows/generated/product-facts.json",
 "description": "$name opens the $name web application in its own window.", "license": "Proprietary",
 "picture": "$fork/art/fabrikam.png"}
EOF
# The address in JSON, escaped by Python rather than by hand.
"$python" - "$scratch/expected.json" "$address" <<'PY'
import json, sys
with open(sys.argv[1]) as f:
    expected = json.load(f)
expected["address"] = sys.argv[2]
with open(sys.argv[1], "w") as f:
    json.dump(expected, f)
PY
"$python" "$source/tests/build/maker_fork_check.py" build/dist "$scratch/expected.json" || failures=$((failures + 1))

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
start_prefix
trap 'wineserver -k 2>/dev/null || true; rm -f "$run_log"; rm -rf "$scratch"' EXIT
run build/dist/"$(fact releaseFiles.setup)" /S '/D=C:\maker-fork'
wineserver -w
[ "$status" -eq 0 ] || fail "setup.exe /S exited with $status: $(cat "$run_log")"
entry=$(entry_values)
for value in "DisplayName=$name" "Publisher=$company" "DisplayVersion=$version" "URLInfoAbout=$address"; do
    grep -qxF -- "$value" <<<"$entry" || fail "the uninstall entry has no $value; it holds: $entry"
done
printf '[InternetShortcut]\r\nURL=%s\r\nIconIndex=0\r\n' "$address" >"$scratch/shortcut"
for file in "$desktop/$name.url" "$start_menu/$name.url"; do
    cmp -s "$file" "$scratch/shortcut" ||
        fail "setup.exe wrote ${file#"$WINEPREFIX"/} as $(od -c "$file" 2>&1 | head -5), not the maker's address"
done
run "$WINEPREFIX/drive_c/maker-fork/uninstall.exe" /S
wineserver -w
[ -z "$(entry_values)" ] || fail "the uninstaller left the entry"
wineserver -k 2>/dev/null || true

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
sed -i "s|\"picture\": \"[^\"]*\"|\"picture\": \"$trap_copy/art/fabrikam.png\"|; s|$fork/build|$trap_copy/build|" \
    "$scratch/expected.json"
"$python" "$source/tests/build/maker_fork_check.py" build/dist "$scratch/expected.json" || failures=$((failures + 1))
if ! diff -r "$fork/build/dist" build/dist >/dev/null; then
    fail "after a placeholder build, the release differs from the fork's: $(diff -rq "$fork/build/dist" build/dist)"
fi

[ "$failures" -eq 0 ] && echo "the maker's fork carries nothing of the placeholder"
exit "$failures"
