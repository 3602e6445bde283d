#!/usr/bin/env bash
# Upgrade, repair and downgrade under Wine in the prefix WINEPREFIX: the test
# builds an older setup.exe from these sources with a lower version, then
# installs the versions over one another.
set -euo pipefail
usage="usage: upgrade_test.sh SOURCE_DIR WORK_DIR SETUP_EXE PACKED_EXE PRODUCT VERSION"
source_dir=${1:?$usage}
work=${2:?$usage}
setup=${3:?$usage}
packed=${4:?$usage}
PRODUCT=${5:?$usage}
version=${6:?$usage}
source "$(dirname "$0")/wine_env.sh"

older=0.0.1
[ "$(printf '%s\n' "$older" "$version" | sort -V | head -1)" = "$older" ] && [ "$older" != "$version" ] ||
    { echo "FAIL: $older is not older than $version"; exit 1; }
echo "== building $PRODUCT $older"
rm -rf "$work"
mkdir -p "$work/src"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/src")
sed -i -E "s/^(project\(windows-launcher VERSION )[0-9.]+/\1$older/" "$work/src/CMakeLists.txt"
grep -q "VERSION $older " "$work/src/CMakeLists.txt" || { echo "FAIL: could not set the version"; exit 1; }
cmake --preset windows -S "$work/src" -DBUILD_TESTING=OFF "-DLAUNCHER_PRODUCT=$PRODUCT" \
    "-DLAUNCHER_DIST_DIR=$work/dist" >/dev/null
cmake --build "$work/src/build/windows" --target installer >/dev/null
old_setup="$work/dist/$PRODUCT-$older-setup.exe"
old_exe="$work/src/build/windows/installer/$PRODUCT.exe"
cmp -s "$old_exe" "$packed" && { echo "FAIL: the older exe equals the newer one"; exit 1; }

start_prefix
run reg delete "$uninstall_key" /f
rm -rf "$install_dir"

# Every uninstall entry that names the product, whatever its key.
entries_named_product() {
    local out
    out=$(mktemp)
    "${runner[@]}" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null >"$out" 2>/dev/null || true
    tr -d '\r' <"$out" | grep -cE "^    DisplayName    REG_SZ    $PRODUCT$" || true
    rm -f "$out"
}
installed() { # $1: version, $2: the exe it ships
    [ "$(entries_named_product)" = 1 ] || fail "$(entries_named_product) uninstall entries name $PRODUCT, not one"
    local shown
    shown=$(entry_values | sed -n 's/^DisplayVersion=//p')
    [ "$shown" = "$1" ] || fail "the entry shows version '$shown', not $1"
    cmp -s "$2" "$install_dir/$PRODUCT.exe" || fail "the installed exe is not that of version $1"
}

echo "== $older, then $version over it: one entry, the newer exe"
run "$old_setup" /S
[ "$status" -eq 0 ] || fail "installing $older exited with $status"
installed "$older" "$old_exe"
run "$setup" /S
[ "$status" -eq 0 ] || fail "upgrading to $version exited with $status"
installed "$version" "$packed"

echo "== $version again over a damaged installation: repaired"
rm "$install_dir/$PRODUCT.exe"
run "$setup" /S
[ "$status" -eq 0 ] || fail "reinstalling $version exited with $status"
installed "$version" "$packed"

echo "== $older over $version: refused, with ERROR_PRODUCT_VERSION (1638), nothing changed"
run "$old_setup" /S
[ "$status" -eq $((1638 % 256)) ] || fail "installing $older over $version exited with $status, not $((1638 % 256))"
installed "$version" "$packed"
[ -e "$install_dir/$PRODUCT.exe.new" ] && fail "the refused downgrade left a temporary file"

run "$install_dir/uninstall.exe" /S
wineserver -w
rm -rf "$work"
[ "$failures" -eq 0 ] && echo "upgrade checks passed"
exit "$failures"
