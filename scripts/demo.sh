#!/usr/bin/env bash
# Runs the launcher in a throwaway Wine prefix with a throwaway home folder and
# shows what it left and what it started. A recording stand-in sits where Edge
# is installed, and another where rundll32 is, so nothing real is opened.
set -euo pipefail
build=${1:?usage: demo.sh BUILD_FOLDER}
build=$(cd "$build" && pwd)

scratch=$(mktemp -d)
# Wine links the prefix's Desktop to $HOME, so HOME is throwaway too.
export HOME="$scratch/home" WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
mkdir -p "$HOME" "$scratch/work"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT

echo "Setting up a throwaway Wine prefix..."
setarch -R wineboot -i </dev/null >/dev/null 2>&1
wineserver -w

drive_c="$WINEPREFIX/drive_c"
edge="$drive_c/Program Files (x86)/Microsoft/Edge/Application/msedge.exe"
rundll32="$drive_c/windows/system32/rundll32.exe"
mkdir -p "$(dirname "$edge")"
cp "$build/recorder.exe" "$edge"
cp "$build/recorder.exe" "$rundll32"

show_record() { # the stand-in's record, without the environment it got
    iconv -f UTF-16LE -t UTF-8 "$1.record" | grep -vE '^(env=|end$)' | sed 's/^/    /'
    echo "    (flags 256 = STARTF_USESTDHANDLES; 257 adds STARTF_USESHOWWINDOW, with showWindow 0 = SW_HIDE)"
}

run_launcher() {
    # The override makes Wine run the rundll32.exe on disk, not its built-in one.
    (cd "$scratch/work" && WINEDLLOVERRIDES="rundll32.exe=n" setarch -R wine "$build/windows-launcher.exe" \
        </dev/null >/dev/null 2>&1) || true
    wineserver -w # the launcher and whatever it started have ended
}

echo
echo "== Run 1: Edge installed in C:\\Program Files (x86) =="
run_launcher
echo "-- Files written (bytes shown with od -c, so CR LF is visible):"
for file in "$drive_c"/users/*/Desktop/*.url \
    "$drive_c"/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs/*.url; do
    echo "  ${file#"$drive_c/"} ($(stat -c %s "$file") bytes)"
    od -An -c "$file" | sed 's/^/    /'
done
echo "-- Process started (Edge stand-in):"
show_record "$edge"

echo
echo "== Run 2: no browser installed, so the default web-link handler =="
rm -f "$edge" "$edge.record"
run_launcher
echo "-- Process started (rundll32 stand-in):"
show_record "$rundll32"
