#!/usr/bin/env bash
# The web application's host behaves like every other build setting: a host
# in the cache stays through any `make` that names none, and one given to make
# replaces it and then stays in turn. Checked in the exe, in the script
# setup.exe is built from and in the exe setup.exe carries.
set -uo pipefail
source=${1:?usage: app_host_kept.sh SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

(cd "$source" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$scratch")
cd "$scratch" || exit 1

# $1: the host every output must name after the make run described by $2.
expect_host() {
    local host=$1 step=$2
    local url="https://$host/Pelsa_official_website/pages/app.html?from=app"
    grep -qx "APP_HOST:STRING=$host" build/windows/CMakeCache.txt || fail "$step: the cache lost $host"
    grep -aqF "$url" build/windows/windows-launcher.exe || fail "$step: the exe does not hold $url"
    grep -qF "\"$url\"" build/windows/installer/setup.nsi || fail "$step: the installer script does not name $url"
    rm -rf unpacked
    7zz x -ounpacked build/dist/*-setup.exe >/dev/null || fail "$step: setup.exe does not unpack"
    grep -raqF "$url" unpacked || fail "$step: the exe inside setup.exe does not hold $url"
    if grep -raqF "zorvant.example.com" build/windows/windows-launcher.exe build/windows/installer/setup.nsi; then
        fail "$step: the default host came back"
    fi
}

cmake --preset windows -DBUILD_TESTING=OFF -DAPP_HOST=app.acme.example >/dev/null || exit 1
make installer >make.log 2>&1 || { cat make.log; exit 1; }
expect_host app.acme.example "make installer after configuring app.acme.example"

make build APP_HOST=second.acme.example >make.log 2>&1 || { cat make.log; exit 1; }
make installer >make.log 2>&1 || { cat make.log; exit 1; }
expect_host second.acme.example "make installer after make build APP_HOST=second.acme.example"

[ "$failures" -eq 0 ] && echo "the configured host stayed through make" || exit 1
