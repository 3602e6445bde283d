#!/usr/bin/env bash
# Runs a Windows test program under Wine, as run-under-wine.sh does, on a
# virtual display of its own: Wine makes windows only on an X display, and a
# Wine session keeps the display it started with, so the prefix named by
# WINEPREFIX should serve display runs alone.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEPREFIX WINEDEBUG=-all
mkdir -p "$WINEPREFIX"

source "$(dirname "$0")/../common/xvfb.sh"
start_xvfb "$WINEPREFIX/xvfb.log"
trap 'wineserver -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true' EXIT

# A session left from a run without the display would keep having none.
wineserver -k 2>/dev/null || true
# The session itself (its services and the desktop) keeps Linux's own address
# layout: with the fixed one for the whole session on a display, about one
# start in ten of the stand-in browser ended before it ran (its process
# signalled, its exit code still 259). The programs run-under-wine.sh starts
# get the fixed layout.
wineboot -i </dev/null >/dev/null 2>&1
# Without a window manager on the display, Wine waits 2 s for one at every
# window it hides; windows it does not hand to a manager skip that wait.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
"$(dirname "$0")/run-under-wine.sh" "$@"
