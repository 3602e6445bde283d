#!/usr/bin/env bash
# Configuring refuses settings that are not what they claim to be.
set -uo pipefail
source=${1:?usage: settings.sh SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

configure() { # $1: expected outcome (accept or reject), then -D settings
    local expected=$1
    shift
    rm -rf "$scratch/build"
    if cmake -S "$source" -B "$scratch/build" -DBUILD_TESTING=OFF "$@" >"$scratch/log" 2>&1; then
        outcome=accept
    else
        outcome=reject
    fi
    if [ "$outcome" != "$expected" ]; then
        echo "FAIL: $* was expected to $expected"
        failures=$((failures + 1))
    elif [ "$outcome" = reject ] && ! grep -q "CMake Error at cmake/Settings.cmake" "$scratch/log"; then
        echo "FAIL: $* was refused, but not by the settings checks with their message"
        failures=$((failures + 1))
    fi
}

long_label=$(printf 'a%.0s' {1..64})
label63=$(printf 'a%.0s' {1..63})
too_long="$label63.$label63.$label63.$label63.com" # 260 characters
for host in app.example.org localhost x-1.example.com "$label63.example.com"; do
    configure accept "-DAPP_HOST=$host"
done
for host in "" "a..b" ".a.com" "a.com." "-a.com" "a-.com" "a b.com" "a;b.com" "a/b" "a\"b" "a%b" \
    "app.example.org/evil?x=" "$long_label.com" "$too_long" "exämple.com"; do
    configure reject "-DAPP_HOST=$host"
done
configure accept "-DLAUNCHER_COMPANY=Example Makers, Inc." -DLAUNCHER_PACKAGE_ID=ExampleMakers.Zorvant # "Inc." would end a part of the default identifier
configure reject "-DLAUNCHER_COMPANY=Quote\"Inside"
configure reject "-DLAUNCHER_COPYRIGHT=Back\\slash"
# The product names the exe, its install folder and the shortcut files.
configure accept "-DLAUNCHER_PRODUCT=Acme Launcher (beta)"
for product in "A/B" "A:B" "A|B" "A*B" "Dots..." " Lead" "con" "LPT1"; do
    configure reject "-DLAUNCHER_PRODUCT=$product"
done
# winget's identifier rule: 2 to 8 parts of 1 to 32 characters, no blank or \ / : * ? " < > |.
part32=$(printf 'p%.0s' {1..32})
for id in Acme.Launcher A.B.C.D.E.F.G.H "$part32.$part32" "Acme-Ltd.Launcher_2"; do
    configure accept "-DLAUNCHER_PACKAGE_ID=$id"
done
for id in Acme Acme..Launcher .Acme.Launcher Acme.Launcher. "Acme Ltd.Launcher" A.B.C.D.E.F.G.H.I "${part32}x.Launcher" \
    'Acme\Ltd.Launcher' Acme/Ltd.Launcher Acme:Ltd.Launcher 'Acme*.Launcher' 'Acme?.Launcher' 'Acme".Launcher' \
    'Acme<.Launcher' 'Acme>.Launcher' 'Acme|.Launcher'; do
    configure reject "-DLAUNCHER_PACKAGE_ID=$id"
done
# The default identifier is the company and the product without blanks; one
# that cannot be an identifier makes the maker set it.
configure accept "-DLAUNCHER_COMPANY=Acme Ltd" "-DLAUNCHER_PRODUCT=Acme Launcher"
configure reject "-DLAUNCHER_COMPANY=Acme Inc." "-DLAUNCHER_PRODUCT=Launcher"
configure accept "-DRELEASE_URL=https://downloads.example.com/acme/1.0.0"
for url in http://downloads.example.com/acme "https://downloads.example.com/a b" "https://x/a?b=c" "ftp://x/y"; do
    configure reject "-DRELEASE_URL=$url"
done

[ "$failures" -eq 0 ] && echo "settings checks passed"
exit "$failures"
