#!/usr/bin/env bash
# Runs a Windows test program under Wine, as run-under-wine.sh does, on a
# virtual display of its own: Wine makes windows only on an X display, and a
# Wine session keeps the display it started with, so the prefix named by
# WINEPREFIX should serve display runs alone.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEPREFIX WINEDEBUG=-all
mkdir -p "$WINEPREFIX"

# Xvfb picks a free display number and writes it once it is ready.
display_file=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_file" \
    </dev/null >"$WINEPREFIX/xvfb.log" 2>&1 &
xvfb_pid=$!
trap 'wineserver -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb did not start: $(cat "$WINEPREFIX/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"

# A session left from a run without the display would keep having none.
wineserver -k 2>/dev/null || true
wineboot -i </dev/null >/dev/null 2>&1
# Without a window manager on the display, Wine waits 2 s for one at every
# window it hides; windows it does not hand to a manager skip that wait.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
"$(dirname "$0")/run-under-wine.sh" "$@"
