#!/usr/bin/env bash
# The winget manifests describe the uninstall entry setup.exe really writes:
# installed silently under Wine (in the prefix WINEPREFIX), the key named by
# ProductCode holds DisplayVersion, DisplayName and Publisher equal to
# PackageVersion, PackageName and Publisher.
# Usage: uninstall_entry_test.sh SOURCE_DIR RELEASE_SETTINGS PRODUCT_FACTS
set -euo pipefail
usage="usage: uninstall_entry_test.sh SOURCE_DIR RELEASE_SETTINGS PRODUCT_FACTS"
source_dir=${1:?$usage}
settings=${2:?$usage}
FACTS=${3:?$usage}
source "$source_dir/tests/installer/wine_env.sh"
scratch=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$scratch" "$run_log"' EXIT
python3 "$source_dir/scripts/release/release_files.py" release "$settings" "$scratch" https://downloads.example.com/x >/dev/null
# ProductCode, then each entry value's name and the manifest's value for it.
fields=$(python3 - "$scratch" <<'PY'
import glob, sys, yaml
def load(pattern):
    return yaml.safe_load(open(glob.glob(f"{sys.argv[1]}/winget/manifests/**/{pattern}", recursive=True)[0]))
installer, locale = load("*.installer.yaml"), load("*.locale.en-US.yaml")
print(installer["ProductCode"])
print(f"DisplayVersion={installer['PackageVersion']}")
print(f"DisplayName={locale['PackageName']}")
print(f"Publisher={locale['Publisher']}")
PY
)
product_code=$(head -1 <<<"$fields")
expected=$(tail -n +2 <<<"$fields" | sort)
mkdir -p "$WINEPREFIX"
run reg query 'HKCU\Software'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'"\\$product_code"
run reg delete "$uninstall_key" /f
run "$scratch/$(fact releaseFiles.setup)" /S '/D=C:\winget-entry-test'
wineserver -w
[ "$status" -eq 0 ] || fail "setup.exe /S exited with $status"
actual=$(entry_values | grep -E '^(DisplayVersion|DisplayName|Publisher)=' || true)
[ "$actual" = "$expected" ] ||
    fail "the key named by ProductCode ($product_code) differs from the manifests:$(diff <(echo "$expected") <(echo "$actual"))"
run "$WINEPREFIX/drive_c/winget-entry-test/uninstall.exe" /S
wineserver -w
[ "$failures" -eq 0 ] && echo "the uninstall entry matches the winget manifests"
exit "$failures"
