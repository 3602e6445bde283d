#!/usr/bin/env bash
# Builds setup.exe of an older version from these sources, for the tests that
# install one version over another: the same product (PRODUCT_FACTS, the
# build's), version 0.0.1, its setup.exe and packed exe in WORK_DIR (dist/ and
# src/build/windows/installer/), its own facts in src/build/windows/generated/.
set -euo pipefail
usage="usage: build_older.sh SOURCE_DIR WORK_DIR PRODUCT_FACTS"
source_dir=${1:?$usage}
work=${2:?$usage}
facts=${3:?$usage}
fact() { /usr/bin/python3 "$source_dir/scripts/product/product.py" fact "$1" "$2"; }
version=$(fact "$facts" version)
older=0.0.1
[ "$(printf '%s\n' "$older" "$version" | sort -V | head -1)" = "$older" ] && [ "$older" != "$version" ] ||
    { echo "FAIL: $older is not older than $version"; exit 1; }
rm -rf "$work"
# shellcheck source=../common/copy_tree.sh
. "$(dirname "$0")/../common/copy_tree.sh"
copy_tree "$source_dir" "$work/src"
# The keys that name what is installed and shipped, as this build has them.
cmake --preset windows -S "$work/src" -DBUILD_TESTING=OFF "-DLAUNCHER_PRODUCT=$(fact "$facts" name)" \
    "-DLAUNCHER_COMPANY=$(fact "$facts" company)" "-DLAUNCHER_FILE_NAME=$(fact "$facts" fileName)" \
    "-DLAUNCHER_VERSION=$older" "-DLAUNCHER_DIST_DIR=$work/dist" >/dev/null
cmake --build "$work/src/build/windows" --target installer >/dev/null
setup=$(fact "$work/src/build/windows/generated/product-facts.json" releaseFiles.setup)
[ -f "$work/dist/$setup" ] || { echo "FAIL: no $setup was built"; exit 1; }
echo "built $work/dist/$setup"
