#!/usr/bin/env bash
# Builds the launcher twice from the same sources in two different folders
# and checks that the two exes are bit-identical.
set -euo pipefail
source=${1:?usage: reproducible.sh SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

build() { # $1: folder to copy the sources into
    mkdir -p "$1"
    (cd "$source" && git ls-files -z | xargs -0 cp --parents -t "$1")
    cmake --preset windows -S "$1" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$1/build/windows" --target windows-launcher >/dev/null
}
build "$scratch/one"
build "$scratch/a/much/longer/second/folder"
first=$(sha256sum <"$scratch/one/build/windows/windows-launcher.exe")
second=$(sha256sum <"$scratch/a/much/longer/second/folder/build/windows/windows-launcher.exe")
if [ "$first" != "$second" ]; then
    echo "FAIL: the two builds differ"
    cmp -l "$scratch/one/build/windows/windows-launcher.exe" \
        "$scratch/a/much/longer/second/folder/build/windows/windows-launcher.exe" | head
    exit 1
fi
echo "two builds in two folders are identical: ${first%% *}"
