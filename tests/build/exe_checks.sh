#!/usr/bin/env bash
# Checks the built exe's shape: GUI subsystem, ASLR (high entropy) and DEP,
# no time stamp, only DLLs that Windows ships imported, the manifest and the
# version resource embedded, none of the C++ runtime's exception machinery
# linked in, and its size at most 62 KiB without its icon images.
# The icon is the maker's: up to eight images of 16 to 256 pixels, which may
# weigh more than all the code, so they are weighed on their own, against the
# .ico the build made them from. That file holds those very images and a
# directory of 16 bytes each, so a sound exe always fits however large the
# maker's pictures; one that carries an image twice, or images the .ico
# lacks, does not. The 62 KiB are the 72 KiB the whole exe was held to with
# the drawn icon (10.5 KiB of images), so the code has the room it had.
set -euo pipefail
usage="usage: exe_checks.sh EXE ICO"
exe=${1:?$usage}
ico=${2:?$usage}
objdump=x86_64-w64-mingw32-objdump
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

headers=$($objdump -p "$exe")
grep -q "Subsystem.*(Windows GUI)" <<<"$headers" || fail "not a GUI-subsystem exe"
for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    grep -qw "$flag" <<<"$headers" || fail "DllCharacteristics lacks $flag"
done
grep -q "Time/Date.*1970" <<<"$headers" || fail "the header carries a time stamp"
grep -qE "MajorSubsystemVersion\s+6$" <<<"$headers" && grep -qE "MinorSubsystemVersion\s+1$" <<<"$headers" ||
    fail "the subsystem version is not 6.1 (Windows 7)"

allowed="KERNEL32.dll msvcrt.dll"
for dll in $(awk '/DLL Name:/{print $3}' <<<"$headers"); do
    [[ " $allowed " == *" $dll "* ]] || fail "imports $dll, which is not on the list of system DLLs"
done

# The runtime's unwinder is what raises and unwinds C++ exceptions; the lean
# build ends quietly instead, so the exe never needs these two.
for function in RaiseException RtlUnwindEx; do
    if grep -qE "^\s+[0-9a-f]+\s+[0-9]+\s+$function$" <<<"$headers"; then
        fail "imports $function: the C++ exception machinery is linked in"
    fi
done

grep -aq '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' "$exe" ||
    fail "no long-path-aware manifest"
grep -aq 'level="asInvoker"' "$exe" || fail "the manifest does not ask for asInvoker"
strings=$(iconv -f UTF-16LE -t UTF-8 -c <"$exe" | tr -c '[:print:]' '\n')
for key in ProductName FileDescription FileVersion ProductVersion CompanyName LegalCopyright OriginalFilename; do
    grep -q "^$key$" <<<"$strings" || fail "the version resource lacks $key"
done

# RT_ICON (3) is the type of the icon images; the group that lists them is a
# few bytes of each and stays in the exe's figure.
icon=$(python3 "$(dirname "$0")/pe_resources.py" "$exe" | awk '$1 == 3 {print $3}')
icon=${icon:-0}
size=$(($(stat -c %s "$exe") - icon))
limit=$((62 * 1024))
ico_size=$(stat -c %s "$ico")
figures="the exe has $size bytes without its icon images (limit $limit), its icon images $icon bytes (limit $ico_size, the .ico's size)"
[ "$size" -le "$limit" ] && [ "$icon" -le "$ico_size" ] || fail "$figures"

[ "$failures" -eq 0 ] && echo "exe checks passed: $figures"
exit "$failures"
