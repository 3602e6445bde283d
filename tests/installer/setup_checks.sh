#!/usr/bin/env bash
# Checks setup.exe's shape: a 64-bit GUI program that asks for no elevation,
# with its own version information (the product's names and version) and the
# product's icon, every image of it.
set -euo pipefail
usage="usage: setup_checks.sh SETUP_EXE ICON PRODUCT COMPANY VERSION"
setup=${1:?$usage}
icon=${2:?$usage}
product=${3:?$usage}
company=${4:?$usage}
version=${5:?$usage}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

headers=$(x86_64-w64-mingw32-objdump -p "$setup")
grep -qE "^Magic\s+020b" <<<"$headers" || fail "setup.exe is not a 64-bit (PE32+) program"
grep -q "Subsystem.*(Windows GUI)" <<<"$headers" || fail "setup.exe is not a GUI-subsystem program"
grep -aq 'level="asInvoker"' "$setup" || fail "setup.exe's manifest does not ask for asInvoker"

# A version string is its key, NUL, padding to 4 bytes, then its value, NUL.
for pair in "ProductName=$product" "CompanyName=$company" "FileVersion=$version" "ProductVersion=$version" \
    "FileDescription=$product Setup"; do
    python3 - "$setup" "${pair%%=*}" "${pair#*=}" <<'PY' || fail "the version information lacks ${pair/=/ = }"
import re, sys
exe = open(sys.argv[1], "rb").read()
key, value = ((text + "\0").encode("utf-16-le") for text in sys.argv[2:])
sys.exit(0 if re.search(re.escape(key) + b"(\0\0)*" + re.escape(value), exe) else 1)
PY
done

# Every image of the icon file stands in setup.exe's resources as it is.
missing=$(python3 - "$icon" "$setup" <<'PY'
import struct, sys
icon, exe = (open(path, "rb").read() for path in sys.argv[1:])
count = struct.unpack_from("<H", icon, 4)[0]
for index in range(count):
    width, _, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", icon, 6 + 16 * index)
    if icon[offset:offset + length] not in exe:
        print(width or 256)
PY
)
[ -z "$missing" ] || fail "setup.exe lacks the icon's images of sizes: $(echo $missing)"

[ "$failures" -eq 0 ] && echo "setup.exe checks passed ($(stat -c %s "$setup") bytes)"
exit "$failures"
