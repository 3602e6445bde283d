#!/usr/bin/env bash
# start_probe.sh PROBE_EXE [STARTS] [THREADS]
#
# Shows why a start under Wine sometimes fails with ERROR_INTERNAL_ERROR
# (1359). Debian's Wine has no preloader: wine64 is an ordinary program at the
# fixed address 0x7d000000, and Linux places its heap (brk) at a random
# distance above it, up to 1 GiB on 64-bit since Linux 6.10. When that heap
# covers 0x7ffe0000, the page where Wine must map the shared user data, the
# new process ends at once ("failed to map the shared user data: c0000018"),
# before it ever ran, and its parent's CreateProcessW fails with 1359.
#
# The script prints where the heaps of a few Wine processes lie, then starts
# PROBE_EXE's child STARTS times (default 2000) as Linux lays out memory, and
# as often again with a fixed layout (setarch -R, as the test runners start
# Wine), and prints how many starts failed each way.
#
# WINEPREFIX names the prefix (created when missing); the probe is
# start-probe.exe from the build folder.
set -euo pipefail
usage="usage: start_probe.sh PROBE_EXE [STARTS] [THREADS]"
probe=${1:?$usage}
starts=${2:-2000}
threads=${3:-2}
: "${WINEPREFIX:?WINEPREFIX must name a prefix for the probe}"
export WINEPREFIX
mkdir -p "$WINEPREFIX"
wineboot -i </dev/null >/dev/null 2>&1

# The heap of a running Wine process, read from Linux while the probe holds.
echo "Where Linux put the heap of Wine processes (the shared user data page is 7ffe0000):"
signal=$WINEPREFIX/drive_c/start-probe.signal
for sample in 1 2 3 4 5 6 7 8; do
    rm -f "$signal"
    WINEDEBUG=-all wine "$probe" --hold 'C:\start-probe.signal' </dev/null >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 600); do
        [ -e "$signal" ] && break
        sleep 0.1
    done
    heap=$(grep -m1 '\[heap\]' "/proc/$pid/maps" 2>/dev/null | cut -d' ' -f1 || true)
    echo "  ${heap:-(no heap seen)}"
    rm -f "$signal"
    wait "$pid" || true
done

for layout in random fixed; do
    run=(wine "$probe" "$starts" "$threads")
    [ "$layout" = fixed ] && run=(setarch -R "${run[@]}")
    log=$WINEPREFIX/start-probe-$layout.log
    start=$(date +%s)
    result=$("${run[@]}" </dev/null 2>"$log" || true)
    echo "Layout $layout, $(($(date +%s) - start)) s: $result"
    grep -h 'shared user data' "$log" | sort | uniq -c | sed 's/^/  Wine said, times: /' || true
done
