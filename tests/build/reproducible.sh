#!/usr/bin/env bash
# Builds the launcher, its installer and the release files twice from the
# same sources in two different folders, and checks that the two exes, the two
# unsigned setup.exe files and every other release file (notices, SBOM,
# winget manifests, SHA256SUMS) are bit-identical.
set -euo pipefail
source=${1:?usage: reproducible.sh SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The copies are no git checkouts: the release files take the commit's time
# from here.
SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct)
export SOURCE_DATE_EPOCH

# The installer packs the exe, whose file time differs between the builds: it
# must not reach setup.exe (SetDateSave off), nor must the build folder.
build() { # $1: folder to copy the sources into
    mkdir -p "$1"
    (cd "$source" && git ls-files -z | xargs -0 cp --parents -t "$1")
    cmake --preset windows -S "$1" -DBUILD_TESTING=OFF -DSIGN_CERT= \
        -DRELEASE_URL=https://downloads.example.com/product/1.0.0 >/dev/null
    cmake --build "$1/build/windows" --target windows-launcher installer release >/dev/null
}
one="$scratch/one"
two="$scratch/a/much/longer/second/folder"
build "$one"
build "$two"
failures=0
compare() { # $1: path inside each copy
    local first second
    first=$(sha256sum <"$one/$1")
    second=$(sha256sum <"$two/$1")
    if [ "$first" != "$second" ]; then
        echo "FAIL: the two builds' $1 differ"
        cmp -l "$one/$1" "$two/$1" | head || true
        failures=$((failures + 1))
    else
        echo "identical in two folders: $1 ${first%% *}"
    fi
}
compare build/windows/windows-launcher.exe
compare build/dist/SHA256SUMS
while read -r _ name; do
    compare "build/dist/$name"
done <"$one/build/dist/SHA256SUMS"
grep -q -- '-setup\.exe$' "$one/build/dist/SHA256SUMS" || { echo "FAIL: no setup.exe in the release"; failures=$((failures + 1)); }
grep -q '\.installer\.yaml$' "$one/build/dist/SHA256SUMS" || { echo "FAIL: no winget manifests in the release"; failures=$((failures + 1)); }
exit "$failures"
