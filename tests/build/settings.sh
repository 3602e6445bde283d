#!/usr/bin/env bash
# Configuring refuses settings, and product.json keys, that are not what they
# claim to be, each with a message that names it.
set -uo pipefail
source=${1:?usage: settings.sh SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# The sources configured: a copy of the tree with a product.json of this
# test's own, so that the cases hold for whatever product the tree is.
tree=$scratch/source
# shellcheck source=../common/copy_tree.sh
. "$(dirname "$0")/../common/copy_tree.sh"
copy_tree "$source" "$tree"
needed='"name": "Acme", "company": "Acme Ltd", "host": "app.acme.example"'
printf '%s\n' "{$needed}" >"$tree/product.json"
# Set to a text the refusal's message must hold (cleared after each call).
message=""
configure() { # $1: expected outcome (accept or reject), then -D settings
    local expected=$1 label
    shift
    label=${*:-product.json $(tr -d '\n' <"$tree/product.json")}
    rm -rf "$scratch/build"
    if cmake -S "$tree" -B "$scratch/build" -DBUILD_TESTING=OFF "$@" >"$scratch/log" 2>&1; then
        outcome=accept
    else
        outcome=reject
    fi
    if [ "$outcome" != "$expected" ]; then
        echo "FAIL: $label was expected to $expected"
        failures=$((failures + 1))
    elif [ "$outcome" = reject ] && ! grep -Eq "CMake Error at cmake/(Settings|Product).cmake" "$scratch/log"; then
        echo "FAIL: $label was refused, but not by the settings checks with their message"
        failures=$((failures + 1))
    elif [ "$outcome" = reject ] && ! tr -s ' \n' ' ' <"$scratch/log" | grep -qF -- "$message"; then
        echo "FAIL: $label was refused without saying: $message"
        sed 's/^/    /' "$scratch/log"
        failures=$((failures + 1))
    fi
    message=""
}

long_label=$(printf 'a%.0s' {1..64})
label63=$(printf 'a%.0s' {1..63})
too_long="$label63.$label63.$label63.$label63.com" # 260 characters
for host in app.example.org localhost x-1.example.com "$label63.example.com"; do
    configure accept "-DAPP_HOST=$host"
done
for host in "a..b" ".a.com" "a.com." "-a.com" "a-.com" "a b.com" "a;b.com" "a/b" "a\"b" "a%b" \
    "app.example.org/evil?x=" "$long_label.com" "$too_long" "exämple.com"; do
    configure reject "-DAPP_HOST=$host"
done
configure accept "-DLAUNCHER_COMPANY=Example Makers, Inc." -DLAUNCHER_PACKAGE_ID=ExampleMakers.Acme # "Inc." would end a part of the default identifier
# What people read may hold any printable text, quotes and backslashes too.
configure accept "-DLAUNCHER_COMPANY=Quote\"Inside"
configure accept "-DLAUNCHER_COPYRIGHT=Back\\slash"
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
# The address's path and query: what RFC 3986 allows there, "%" only as %HH,
# no fragment. Each refusal names the setting and the character.
for path in / "/a/b.html?x=1&y=2" "/a\$b&c'd;e%20f+g!h(i)*j,k=l:m@n~o_p.q-r/s??=t" "/%7E%7e"; do
    configure accept "-DAPP_PATH=$path"
done
while IFS=$'\t' read -r path said; do
    message="APP_PATH '$path' $said"
    configure reject "-DAPP_PATH=$path"
done <<'CASES'
a/b	must start with '/'
/a#b	holds '#': the address may hold no fragment
/a b	holds a character that is not printable ASCII
/é	holds a character that is not printable ASCII
/a"b	holds '"'
/a\b	holds '\'
/a`b	holds '`'
/a<b>	holds '<'
/a{b}	holds '{'
/a|b	holds '|'
/a^b	holds '^'
/a[0]	holds '['
/100%	holds a '%' that does not start a percent-encoded byte
/a%2x	holds a '%' that does not start a percent-encoded byte
CASES
message="RELEASE_TAG 'v9.9.9' does not name this build's version 1.0.0"
configure reject -DRELEASE_TAG=v9.9.9
configure accept -DRELEASE_TAG=v1.0.0
message="LAUNCHER_VERSION '1.0' is not a version"
configure reject -DLAUNCHER_VERSION=1.0
message="LAUNCHER_VERSION '1.65536.0' is not a version"
configure reject -DLAUNCHER_VERSION=1.65536.0
configure accept "-DRELEASE_URL=https://downloads.example.com/acme/1.0.0"
for url in http://downloads.example.com/acme "https://downloads.example.com/a b" "https://x/a?b=c" "ftp://x/y"; do
    configure reject "-DRELEASE_URL=$url"
done

# A build tree configured before product.json: the defaults its cache holds
# go, derived ones frozen by the first configuration above all; what the maker
# gave stays, as an override.
cat >"$scratch/old-cache.cmake" <<'EOF'
set(LAUNCHER_PRODUCT "Notes" CACHE STRING "ProductName in the version resource")
set(LAUNCHER_COMPANY "Zorvant" CACHE STRING "CompanyName in the version resource")
set(LAUNCHER_COPYRIGHT "Copyright (C) 2026 Zorvant" CACHE STRING "LegalCopyright in the version resource")
set(LAUNCHER_PACKAGE_ID "Zorvant.Zorvant" CACHE STRING "winget PackageIdentifier, Publisher.Package")
EOF
configure accept -C "$scratch/old-cache.cmake"
for said in "LAUNCHER_COMPANY='Zorvant', a default of this build tree's first configuration, is dropped" \
    "LAUNCHER_COPYRIGHT='Copyright (C) 2026 Zorvant', a default of this build tree's first configuration, is dropped" \
    "LAUNCHER_PACKAGE_ID='Zorvant.Zorvant', a default of this build tree's first configuration, is dropped" \
    "LAUNCHER_PRODUCT=Notes overrides product.json's \"name\"" "Product: Notes 1.0.0 by Acme Ltd, package id AcmeLtd.Notes"; do
    tr -s ' \n' ' ' <"$scratch/log" | grep -qF -- "$said" || {
        echo "FAIL: a build tree configured before product.json: the configure does not say: $said"
        failures=$((failures + 1))
    }
done

# product.json itself, in a copy of the tree: each fault stops the configure
# with a message naming the key.
while IFS='|' read -r text said; do
    printf '%s\n' "$text" >"$tree/product.json"
    message=$said
    configure reject
done <<CASES
{|product.json: not valid JSON
["Acme"]|product.json: must hold one JSON object
"Acme"|product.json: must hold one JSON object
{"name": "Acme", "company": "Acme Ltd"}|product.json: "host" is needed
{$needed, "colour": "red"}|product.json: unknown key "colour"
{$needed, "version": 2}|product.json: "version" must be a JSON string (in double quotes), not NUMBER
{$needed, "icon": null}|product.json: "icon" must be a JSON string (in double quotes), not NULL
{$needed, "copyright": ""}|product.json: "copyright" is empty
{"name": "Acme", "company": "Acme Ltd", "host": ""}|product.json: "host" is empty
{$needed, "path": "/app#start"}|product.json's "path" '/app#start' holds '#'
{$needed, "path": "app"}|product.json's "path" 'app' must start with '/'
{$needed, "version": "2.0"}|product.json's "version" '2.0' is not a version
{$needed, "icon": "art/none.png"}|product.json's "icon" names no file
{"name": "Acme", "company": "Acme Ltd", "host": "app acme"}|product.json's "host" 'app acme' is not a host name
{"name": "Acme", "company": "Acme Inc.", "host": "a.example"}|"packageId" (product.json gives none: the default) 'AcmeInc..Acme' is not a winget package identifier
{"name": "A/B", "company": "Acme Ltd", "host": "a.example"}|product.json's "name" 'A/B' names files and folders
CASES
# A product.json that names no path opens the host's root, nothing of the
# placeholder's.
printf '%s\n' "{$needed}" >"$tree/product.json"
configure accept
grep -qxF "Address: https://app.acme.example/" "$scratch/log" || {
    echo "FAIL: a product.json without \"path\" does not open https://app.acme.example/: $(grep Address "$scratch/log")"
    failures=$((failures + 1))
}

# The names' rules, each through product.json: KEY, its value as a JSON
# string (so that a control character can be written), and the words of the
# rule the refusal must say. The other keys are Acme's.
product_with() { # $1: the key, $2: its value in JSON
    /usr/bin/python3 - "$tree/product.json" "$1" "$2" <<'PY'
import json, sys
path, key, value = sys.argv[1:]
product = {"name": "Acme", "company": "Acme Ltd", "host": "app.acme.example"}
product[key] = json.loads(value)
with open(path, "w", encoding="utf-8") as f:
    json.dump(product, f, ensure_ascii=False)
PY
}
# A name may hold any printable text, up to 64 characters, that Windows
# takes as a file name; one that leaves no file name of its own gives one.
# (The default winget id of so long a name would be too long: it is given.)
name64=$(printf 'n%.0s' {1..64})
printf '{%s, "packageId": "Acme.Long"}\n' "${needed/\"Acme\"/\"$name64\"}" >"$tree/product.json"
configure accept
while IFS=$'\t' read -r key value; do
    product_with "$key" "$value"
    configure accept
done <<'CASES'
name	"Café Nordlys"
name	"Kari's Cafe & Bar; 100% #1 $1 {x} $(Lang) [a]+=,@~^!`"
name	"Nordlys ${CMAKE_SOURCE_DIR} (R&D) $$0 $I"
name	"CONSOLE"
name	"COM10"
name	"Nordlys CON"
company	"Smith & Søn AS \\ \"quoted\" ノート"
copyright	"© 2026 Back\\slash $(Lang) $$"
description	"ノートは、あなたのノートです。"
fileName	"Note_1.2-beta"
CASES
# Too long a name is refused for its length, not for what it would make.
for name in "${name64}x" "$(printf 'n%.0s' {1..200})" "$(printf 'n%.0s' {1..250})"; do
    product_with name "\"$name\""
    message="characters; 64 at most"
    configure reject
done
while IFS=$'\t' read -r key value said; do
    product_with "$key" "$value"
    message=$said
    configure reject
done <<'CASES'
name	"Acme\u0007Bell"	a control or unprintable character
name	"Acme\tTab"	a control or unprintable character
name	"Acme\u007f"	a control or unprintable character
name	"Acme\u0085"	a control or unprintable character
company	"Acme\nLtd"	a control or unprintable character
company	" Acme Ltd"	starts or ends with a blank
copyright	"(C) \u001b Acme"	a control or unprintable character
description	"The app.\r"	a control or unprintable character
name	"A<B"	in a file name: it holds <
name	"A>B"	in a file name: it holds >
name	"A:B"	in a file name: it holds :
name	"A\"B"	in a file name: it holds "
name	"A/B"	in a file name: it holds /
name	"A\\B"	in a file name: it holds \
name	"A|B"	in a file name: it holds |
name	"A?B"	in a file name: it holds ?
name	"A*B"	in a file name: it holds *
name	" Acme"	starts or ends with a blank
name	"Acme "	starts or ends with a blank
name	".Acme"	starts or ends with a blank or a dot
name	"Acme."	starts or ends with a blank or a dot
name	"CON"	the Windows device name CON
name	"con.txt"	the Windows device name CON
name	"CON.Nordlys"	the Windows device name CON
name	"COM1"	the Windows device name COM1
name	"LPT9"	the Windows device name LPT9
name	"COM¹"	the Windows device name COM¹
name	"lpt³.x"	the Windows device name LPT³
name	"CONIN$"	the Windows device name CONIN$
name	"CONOUT$"	the Windows device name CONOUT$
name	"nul"	the Windows device name NUL
fileName	"Note Book"	A-Z a-z 0-9 . _ -
fileName	"Nöte"	A-Z a-z 0-9 . _ -
fileName	"Note+1"	A-Z a-z 0-9 . _ -
name	"ノート"	Set "fileName"
CASES

# product.json is strict JSON: each fault is named with its line. A UTF-8
# byte-order mark is taken; a UTF-16 one is refused by its name.
while IFS='|' read -r text said; do
    printf '%b' "$text" >"$tree/product.json"
    message=$said
    configure reject
done <<'CASES'
{\n"name": "Acme",\n"company": "Acme Ltd",\n"host": "app.acme.example",\n"name": "Other"\n}\n|line 5: the key "name" stands twice
{\n// the product\n"name": "Acme", "company": "Acme Ltd", "host": "app.acme.example"}\n|line 2: a comment
{\n"name": "Acme", "company": "Acme Ltd",\n/* the host */ "host": "app.acme.example"}\n|line 3: a comment
{\n"name": "Acme",\n"company": "Acme Ltd",\n"host": "app.acme.example",}\n|line 4: a comma before the closing bracket
\xff\xfe{\0"\0}\0|UTF-16 byte-order mark
CASES
printf '\xef\xbb\xbf{%s}\n' "$needed" >"$tree/product.json"
configure accept

# Every key at once; and a setting names itself when it is the fault.
printf '%s\n' "{$needed, \"path\": \"/a;b\", \"version\": \"2.3.4\", \"copyright\": \"(C) Acme\",
  \"icon\": \"scripts/windows-launcher/icon/launcher.ico\", \"packageId\": \"Acme.App\",
  \"description\": \"The app.\", \"license\": \"MIT\"}" >"$tree/product.json"
configure accept
message="LAUNCHER_PACKAGE_ID 'Acme' is not a winget package identifier"
configure reject -DLAUNCHER_PACKAGE_ID=Acme

[ "$failures" -eq 0 ] && echo "settings checks passed"
exit "$failures"
