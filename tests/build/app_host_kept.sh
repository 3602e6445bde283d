#!/usr/bin/env bash
# The web application's host behaves like every other build setting: a host
# in the cache stays through any `make` that names none, and one given to make
# replaces it and then stays in turn. Checked in the exe, in the script
# setup.exe is built from and in the exe setup.exe carries. Then a setting
# given empty returns to product.json, and what is derived from the name and
# company follows each change.
set -uo pipefail
source=${1:?usage: app_host_kept.sh SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# shellcheck source=../common/copy_tree.sh
. "$(dirname "$0")/../common/copy_tree.sh"
copy_tree "$source" "$scratch"
cd "$scratch" || exit 1
# A product.json of this test's own, whatever product the tree is.
app_path="/notes/start.html?from=app"
printf '{"name": "Notes", "company": "Contoso", "host": "notes.contoso.example", "path": "%s"}\n' \
    "$app_path" >product.json

# $1: the host every output must name after the make run described by $2.
expect_host() {
    local host=$1 step=$2
    local url="https://$host$app_path"
    grep -qx "APP_HOST:STRING=$host" build/windows/CMakeCache.txt || fail "$step: the cache lost $host"
    grep -aqF "$url" build/windows/windows-launcher.exe || fail "$step: the exe does not hold $url"
    grep -qF "\"$url\"" build/windows/generated/product.nsh || fail "$step: the installer script does not name $url"
    rm -rf unpacked
    7zz x -ounpacked build/dist/*-setup.exe >/dev/null || fail "$step: setup.exe does not unpack"
    grep -raqF "$url" unpacked || fail "$step: the exe inside setup.exe does not hold $url"
    if grep -raqF "notes.contoso.example" build/windows/windows-launcher.exe build/windows/generated/product.nsh; then
        fail "$step: the default host came back"
    fi
}

cmake --preset windows -DBUILD_TESTING=OFF -DAPP_HOST=app.acme.example >/dev/null || exit 1
make installer >make.log 2>&1 || { cat make.log; exit 1; }
expect_host app.acme.example "make installer after configuring app.acme.example"

make build APP_HOST=second.acme.example >make.log 2>&1 || { cat make.log; exit 1; }
make installer >make.log 2>&1 || { cat make.log; exit 1; }
expect_host second.acme.example "make installer after make build APP_HOST=second.acme.example"

# Given empty, a setting returns its key to product.json; the values derived
# from the name and company follow the effective ones, overridden or edited in
# the file, at once: none is kept from an earlier configuration.
# $1: the product-facts.json key, $2: the value expected, $3: the step.
expect_setting() {
    local actual
    actual=$(/usr/bin/python3 scripts/product/product.py fact build/windows/generated/product-facts.json "$1")
    [ "$actual" = "$2" ] || fail "$3: $1 is '$actual', not '$2'"
}
product_url="https://notes.contoso.example$app_path"
step="make build APP_HOST= LAUNCHER_COMPANY='Acme Ltd'"
make build APP_HOST= "LAUNCHER_COMPANY=Acme Ltd" >make.log 2>&1 || { cat make.log; exit 1; }
grep -qx "APP_HOST:STRING=" build/windows/CMakeCache.txt || fail "$step: the cache kept a host"
grep -aqF "$product_url" build/windows/windows-launcher.exe || fail "$step: the exe does not hold product.json's address"
grep -qxF "Built build/windows/windows-launcher.exe for $product_url" make.log ||
    fail "$step: make build does not name the address it built for"
grep -qF "LAUNCHER_COMPANY=Acme Ltd overrides product.json's \"company\" for this build tree" make.log ||
    fail "$step: the override was not announced"
expect_setting company "Acme Ltd" "$step"
# The year of the commit the copy is of (copy_tree's SOURCE_DATE_EPOCH).
expect_setting copyright "Copyright (C) $(date -u -d "@$SOURCE_DATE_EPOCH" +%Y) Acme Ltd" "$step"
expect_setting packageId "AcmeLtd.Notes" "$step"

# A change to product.json runs the configure again at the next build.
step="product.json names Fabrikam, then cmake --build"
python3 - <<'PY'
import json
with open("product.json") as f:
    product = json.load(f)
product["name"] = "Fabrikam"
with open("product.json", "w") as f:
    json.dump(product, f)
PY
cmake --build build/windows --target windows-launcher >make.log 2>&1 || { cat make.log; exit 1; }
expect_setting name Fabrikam "$step"
expect_setting company "Acme Ltd" "$step"
expect_setting packageId "AcmeLtd.Fabrikam" "$step"
expect_setting description "Fabrikam opens the Fabrikam web application in its own window." "$step"
python3 -c 'import sys; sys.exit("Fabrikam.url".encode("utf-16-le") not in open(sys.argv[1], "rb").read())' \
    build/windows/windows-launcher.exe || fail "$step: the exe does not name its shortcut Fabrikam.url"

# A value given to make is taken as written: make expands no "$1" in it.
step="make build LAUNCHER_PRODUCT='Notes R&D \$1 (beta)'"
make build 'LAUNCHER_PRODUCT=Notes R&D $1 (beta)' >make.log 2>&1 || { cat make.log; exit 1; }
expect_setting name 'Notes R&D $1 (beta)' "$step"
expect_setting fileName 'Notes-RD-1-beta' "$step"

[ "$failures" -eq 0 ] && echo "the configured host stayed through make; settings and product.json both followed" || exit 1
