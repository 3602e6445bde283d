#!/usr/bin/env bash
# Builds setup.exe of an older version from these sources, for the tests that
# install one version over another: the same product, version 0.0.1, its
# setup.exe and packed exe in WORK_DIR (dist/ and src/build/windows/installer/).
set -euo pipefail
usage="usage: build_older.sh SOURCE_DIR WORK_DIR PRODUCT VERSION"
source_dir=${1:?$usage}
work=${2:?$usage}
product=${3:?$usage}
version=${4:?$usage}
older=0.0.1
[ "$(printf '%s\n' "$older" "$version" | sort -V | head -1)" = "$older" ] && [ "$older" != "$version" ] ||
    { echo "FAIL: $older is not older than $version"; exit 1; }
rm -rf "$work"
# shellcheck source=../common/copy_tree.sh
. "$(dirname "$0")/../common/copy_tree.sh"
copy_tree "$source_dir" "$work/src"
cmake --preset windows -S "$work/src" -DBUILD_TESTING=OFF "-DLAUNCHER_PRODUCT=$product" "-DLAUNCHER_VERSION=$older" \
    "-DLAUNCHER_DIST_DIR=$work/dist" >/dev/null
cmake --build "$work/src/build/windows" --target installer >/dev/null
[ -f "$work/dist/$product-$older-setup.exe" ] || { echo "FAIL: no $product-$older-setup.exe was built"; exit 1; }
echo "built $work/dist/$product-$older-setup.exe"
