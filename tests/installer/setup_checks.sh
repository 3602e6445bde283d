#!/usr/bin/env bash
# Checks setup.exe's shape: a 64-bit GUI program that asks for no elevation,
# with its own version information (the product's names and version) and the
# product's icon, every image of it.
set -euo pipefail
usage="usage: setup_checks.sh SETUP_EXE ICON PRODUCT_FACTS"
setup=${1:?$usage}
icon=${2:?$usage}
facts=${3:?$usage}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

headers=$(x86_64-w64-mingw32-objdump -p "$setup")
grep -qE "^Magic\s+020b" <<<"$headers" || fail "setup.exe is not a 64-bit (PE32+) program"
grep -q "Subsystem.*(Windows GUI)" <<<"$headers" || fail "setup.exe is not a GUI-subsystem program"
grep -aq 'level="asInvoker"' "$setup" || fail "setup.exe's manifest does not ask for asInvoker"

# A version string is its key, NUL, padding to 4 bytes, then its value, NUL:
# each of the facts' strings for setup.exe.
python3 - "$setup" "$facts" <<'PY' || fail "the version information differs"
import json, re, sys
exe = open(sys.argv[1], "rb").read()
wanted = json.load(open(sys.argv[2], encoding="utf-8"))["versionResources"]["setup"]
missing = [f"{name} = {text}" for name, text in sorted(wanted.items())
           if not re.search(re.escape((name + "\0").encode("utf-16-le")) + b"(\0\0)*" +
                            re.escape((text + "\0").encode("utf-16-le")), exe)]
for line in missing:
    print(f"FAIL: the version information lacks {line}")
sys.exit(1 if missing else 0)
PY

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
