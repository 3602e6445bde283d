#!/usr/bin/env bash
# Writes the release files of the current build into a scratch folder, with a
# RELEASE_URL, and checks them (check_release.py): the winget manifests, the
# SBOM, the notices and the sums, against the build's product-facts.json.
# Usage: release_test.sh SOURCE_DIR RELEASE_SETTINGS MAP_FILE PRODUCT_FACTS
set -euo pipefail
usage="usage: release_test.sh SOURCE_DIR RELEASE_SETTINGS MAP_FILE PRODUCT_FACTS"
source=${1:?$usage}
settings=${2:?$usage}
map_file=${3:?$usage}
facts=${4:?$usage}
url="https://downloads.example.com/release-test/1.0.0"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$source"
python3 scripts/release/release_files.py release "$settings" "$scratch" "$url"
python3 tests/release/check_release.py "$scratch" "$map_file" "$facts" "$url"
