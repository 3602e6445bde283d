#!/usr/bin/env bash
# The held progress pages stay in the pictures' setup.exe: the shipped
# setup.exe is, byte for byte, what makensis writes from the same script,
# exe and flags without HOLD_EVENT, and the pictures' one, with it, differs.
# A signed setup.exe cannot be written again without the certificate: the
# check skips (77) then.
#
#   hold_build_test.sh MAKENSIS SETUP_NSI PACKED_EXE SETUP_EXE PICTURES_SETUP_EXE SIGN_CERT FLAG...
set -euo pipefail
usage="usage: hold_build_test.sh MAKENSIS SETUP_NSI PACKED_EXE SETUP_EXE PICTURES_SETUP_EXE SIGN_CERT FLAG..."
makensis=${1:?$usage}
nsi=${2:?$usage}
packed=${3:?$usage}
setup=${4:?$usage}
pictures=${5:?$usage}
sign_cert=$6
shift 6
if [ -n "$sign_cert" ]; then
    echo "SKIP: setup.exe is signed ($sign_cert); only an unsigned one can be written again"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$makensis" "$@" "-DLAUNCHER_EXE=$packed" "-DOUTFILE=$scratch/$(basename "$setup")" "$nsi" >"$scratch/makensis.log" 2>&1 ||
    { echo "FAIL: makensis: $(cat "$scratch/makensis.log")"; exit 1; }
failures=0
cmp -s "$scratch/$(basename "$setup")" "$setup" || {
    echo "FAIL: the shipped $(basename "$setup") is not what the script writes without HOLD_EVENT:" \
        "$(cmp "$scratch/$(basename "$setup")" "$setup" 2>&1 | head -n 1)"
    failures=$((failures + 1))
}
cmp -s "$pictures" "$setup" && {
    echo "FAIL: the pictures' setup.exe ($pictures) is the shipped one: HOLD_EVENT changed nothing"
    failures=$((failures + 1))
}
[ "$failures" -eq 0 ] && echo "the shipped setup.exe holds no page"
exit "$failures"
