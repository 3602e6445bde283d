#!/usr/bin/env bash
# The targets a release needs never undo each other. In a copy of the
# working tree: `make release` signed with a throwaway certificate made here,
# then `make kit`, then `make installer`, both unsigned. Every release file
# stays as SHA256SUMS lists it, setup.exe and the exe stay signed, build/dist
# holds nothing but the release, and the kit is in a folder of its own. Then
# how make installer places setup.exe beside what is there already.
#
# The signed release is left in OUT_DIR/dist, and its signer's subject (as
# Windows writes it) in OUT_DIR/signer.txt, for the kit's run under Wine
# with /setup: (kit_under_wine.sh).
# Usage: release_targets_test.sh SOURCE_DIR OUT_DIR
set -uo pipefail
usage="usage: release_targets_test.sh SOURCE_DIR OUT_DIR"
source=${1:?$usage}
out=${2:?$usage}
python=/usr/bin/python3
scratch=$(mktemp -d)
work=$scratch/sign
# shellcheck source=tests/sign/common.sh
. "$source/tests/sign/common.sh" # failures, fail, make_pfx, verifies, a fresh SIGN_PASSWORD
trap 'stop_helpers; rm -rf "$scratch"' EXIT
# shellcheck source=tests/common/copy_tree.sh
. "$source/tests/common/copy_tree.sh"
rm -rf "$out"

make_pfx release -addext extendedKeyUsage=codeSigning
signer="CN=Launcher Test release" # make_pfx's subject
certificate=$work/release.pem
copy_tree "$source" "$scratch/tree"
cd "$scratch/tree" || exit 1
# A git checkout, as a maker's is: the kit's older setup.exe is built from a
# copy of the files git lists (SOURCE_DATE_EPOCH keeps the source's time).
if ! { git init -q && git add -A && git -c user.name=test -c user.email=test@example.com commit -qm copy; }; then
    fail "the copy cannot be made a git checkout"
    exit 1
fi
fact() { "$python" scripts/product/product.py fact build/windows/generated/product-facts.json "$1"; }

# $1: what ran; checks every release file against SHA256SUMS and against the
# release as make release left it (snapshot), and both signatures.
release_holds() {
    local step=$1 report name
    report=$(cd build/dist && sha256sum --strict -c SHA256SUMS 2>&1) ||
        fail "after $step, SHA256SUMS does not hold: $(grep -v ': OK$' <<<"$report")"
    if ! diff <(cd build/dist && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum) \
        "$scratch/snapshot" >"$scratch/diff"; then
        fail "after $step, build/dist is not the release make release left: $(cat "$scratch/diff")"
    fi
    for name in "$setup_file" "$exe_file"; do
        verifies "build/dist/$name" "$certificate" >/dev/null || fail "after $step, build/dist/$name is not signed by $signer"
    done
}

make release SIGN_CERT="$work/release.pfx" RELEASE_URL=https://downloads.example.com/releases >make.log 2>&1 ||
    { tail -40 make.log; fail "make release (signed) failed"; exit 1; }
setup_file=$(fact releaseFiles.setup)
exe_file=$(fact releaseFiles.exe)
kit_file=$(fact releaseFiles.kit)
if [ "$(grep -c . build/dist/SHA256SUMS)" -lt 5 ] || ! grep -q '\.installer\.yaml$' build/dist/SHA256SUMS; then
    fail "the release lists too few files: $(cat build/dist/SHA256SUMS)"
fi
(cd build/dist && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum) >"$scratch/snapshot"
released=$scratch/released-setup.exe
cp "build/dist/$setup_file" "$released"
release_holds "make release"

make kit >make.log 2>&1 || { tail -40 make.log; fail "make kit failed"; }
release_holds "make release, make kit"
[ -f "build/kit/$kit_file" ] || fail "make kit wrote no build/kit/$kit_file"
make installer >make.log 2>&1 || { tail -40 make.log; fail "make installer failed"; }
release_holds "make release, make kit, make installer"
grep -qF "build/dist/$setup_file stays as it is: the release there (SHA256SUMS) lists it" make.log ||
    fail "make installer did not say that it left the release's setup.exe: $(tail -5 make.log)"
# The case shows something only when the later targets built another
# setup.exe, an unsigned one, under the release's name.
built=build/windows/installer/$setup_file
if cmp -s "$built" "$released" || verifies "$built" "$certificate" >/dev/null 2>&1; then
    fail "make kit and make installer built the release's own setup.exe: the case shows nothing"
fi

# make installer beside other files: a folder without a release takes it; a
# signed setup.exe there stays beside an unsigned build, an unsigned one is
# replaced.
place() { "$python" scripts/release/release_files.py place "$built" "$1"; }
while IFS='|' read -r what before expected; do
    folder=$scratch/place/${what// /-}
    mkdir -p "$folder"
    case $before in
    none) ;;
    signed) cp "$released" "$folder/$setup_file" ;;
    unsigned) { cat "$built" && printf x; } >"$folder/$setup_file" ;;
    esac
    place "$folder" >"$folder.log" 2>&1 || fail "$what: place failed: $(cat "$folder.log")"
    case $expected in
    built) cmp -s "$built" "$folder/$setup_file" || fail "$what: this build's setup.exe is not there: $(cat "$folder.log")" ;;
    kept) cmp -s "$released" "$folder/$setup_file" || fail "$what: the signed setup.exe was replaced" ;;
    esac
done <<'CASES'
no setup.exe there|none|built
a signed one there|signed|kept
an unsigned one there|unsigned|built
CASES

mkdir -p "$out"
cp -a build/dist "$out/dist"
printf '%s\n' "$signer" >"$out/signer.txt"
[ "$failures" -eq 0 ] && echo "make release, make kit and make installer leave the signed release whole"
exit $((failures > 0))
