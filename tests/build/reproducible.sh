#!/usr/bin/env bash
# Builds the launcher and its installer twice from the same sources in two
# different folders, and checks that the two exes and the two unsigned
# setup.exe files are bit-identical.
set -euo pipefail
source=${1:?usage: reproducible.sh SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The installer packs the exe, whose file time differs between the builds: it
# must not reach setup.exe (SetDateSave off), nor must the build folder.
build() { # $1: folder to copy the sources into
    mkdir -p "$1"
    (cd "$source" && git ls-files -z | xargs -0 cp --parents -t "$1")
    cmake --preset windows -S "$1" -DBUILD_TESTING=OFF -DSIGN_CERT= >/dev/null
    cmake --build "$1/build/windows" --target windows-launcher installer >/dev/null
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
        cmp -l "$one/$1" "$two/$1" | head
        failures=$((failures + 1))
    else
        echo "identical in two folders: $1 ${first%% *}"
    fi
}
compare build/windows/windows-launcher.exe
setup=$(cd "$one" && ls build/dist/*-setup.exe)
compare "$setup"
exit "$failures"
