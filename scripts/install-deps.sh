#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and
# this machine lacks. Through sudo when not root.
set -euo pipefail

packages=(
    cmake ninja-build g++ make          # native build and unit tests
    googletest libgtest-dev             # GoogleTest, native and as sources for Windows
    g++-mingw-w64-x86-64-win32          # the cross compiler (Win32 threads) and windres
    clang libclang-rt-dev clang-format  # make fuzz (libFuzzer), and the format check
    wine wine64                         # the Windows the end-to-end tests run on
    osslsigncode openssl                # make sign, and its test
    nsis                                # make installer: makensis
    7zip                                # make release: lists the files packed in setup.exe (the SBOM)
    python3-yaml                        # the release test reads the winget manifests
    python3 git                         # the icon check, the reproducibility check
    acl                                 # lets the ordinary test account pass a private build tree
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
