#!/usr/bin/env bash
# Upgrade, repair and downgrade under Wine in the prefix WINEPREFIX: the
# versions installed over one another, the older one built by
# build_older.sh.
set -euo pipefail
usage="usage: upgrade_test.sh OLDER_DIR SETUP_EXE PACKED_EXE PRODUCT_FACTS"
work=${1:?$usage} # build_older.sh's WORK_DIR
setup=${2:?$usage}
packed=${3:?$usage}
FACTS=${4:?$usage}
source "$(dirname "$0")/wine_env.sh"
version=$(fact version)

older_build "$work"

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
    cmp -s "$2" "$install_dir/$exe_name" || fail "the installed exe is not that of version $1"
}

echo "== $older, then $version over it: one entry, the newer exe"
run "$old_setup" /S
[ "$status" -eq 0 ] || fail "installing $older exited with $status"
installed "$older" "$old_exe"
run "$setup" /S
[ "$status" -eq 0 ] || fail "upgrading to $version exited with $status"
installed "$version" "$packed"

echo "== $version again over a damaged installation: repaired"
rm "$install_dir/$exe_name"
run "$setup" /S
[ "$status" -eq 0 ] || fail "reinstalling $version exited with $status"
installed "$version" "$packed"

echo "== $older over $version: refused, with ERROR_PRODUCT_VERSION (1638), nothing changed"
run "$old_setup" /S
[ "$status" -eq $((exit_newer_installed % 256)) ] || fail "installing $older over $version exited with $status, not $((exit_newer_installed % 256))"
installed "$version" "$packed"
[ -e "$install_dir/$exe_name.new" ] && fail "the refused downgrade left a temporary file"

run "$install_dir/uninstall.exe" /S
wineserver -w
[ "$failures" -eq 0 ] && echo "upgrade checks passed"
exit "$failures"
