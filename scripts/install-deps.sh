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
    libengine-pkcs11-openssl            # signs with a key in a PKCS#11 module (token, HSM, cloud key service)
    python3-cryptography                # checks every signature the build gets back (scripts/check_signature.py)
    python3-asn1crypto                  # reads and re-encodes each signature's DER (scripts/signature_fields.py)
    softhsm2 opensc                     # the signing tests' PKCS#11 token, and pkcs11-tool to make its key
    nsis                                # make installer: makensis
    7zip                                # make release: lists the files packed in setup.exe (the SBOM)
    python3-yaml                        # the release test reads the winget manifests
    python3 git                         # the icon check, the reproducibility check
    acl                                 # lets the ordinary test account pass a private build tree
    xvfb                                # the virtual display the wizard test runs on
    locales                             # the wizard test's languages (below)
    python3-pil                         # the product's icon in every size, the wizard's picture, make screenshots
    fonts-wqy-microhei                  # make screenshots: Chinese, Japanese and Korean glyphs on the pictures
    fonts-wine                          # Wine's own fonts: Marlett draws the caption buttons, Tahoma the dialogs
)
# The workflow check runs GitHub's own parser from npm; a Node.js installed
# some other way serves as well.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
# The wizard test runs setup.exe in these languages (LC_ALL); the texts it
# expects reach Wine through the locale's encoding, so each must be generated.
locales=(de_DE.UTF-8 ja_JP.UTF-8 sw_KE.UTF-8) # sw_KE: a language setup.exe does not offer
# Chinese as Hong Kong, Taiwan (Traditional) and Singapore (Simplified) write it.
locales+=(zh_HK.UTF-8 zh_TW.UTF-8 zh_SG.UTF-8)
# make screenshots shows the wizard in every language setup.exe offers.
locales+=(en_US.UTF-8 fr_FR.UTF-8 es_ES.UTF-8 it_IT.UTF-8 pt_BR.UTF-8 pl_PL.UTF-8 ru_RU.UTF-8 tr_TR.UTF-8)
locales+=(ko_KR.UTF-8 zh_CN.UTF-8)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
missing_locales=()
available_locales=$(locale -a 2>/dev/null || true)
for name in "${locales[@]}"; do
    grep -qix "${name%.UTF-8}.utf8" <<<"$available_locales" || missing_locales+=("$name")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ${#missing_locales[@]} -gt 0 ]; then
    echo "Generating locales: ${missing_locales[*]}"
    for name in "${missing_locales[@]}"; do
        $sudo sed -i -E "s/^# ?($name UTF-8)\$/\1/" /etc/locale.gen
        grep -qx "$name UTF-8" /etc/locale.gen || echo "$name UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    done
    $sudo locale-gen >/dev/null
fi
