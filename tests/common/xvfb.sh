# Sourced by the scripts that run Wine on a virtual display: Wine makes
# windows only on an X display.
#
# start_xvfb LOG [XVFB_OPTION...] starts Xvfb on a display number it picks
# itself (-displayfd writes it once the server is ready), exports DISPLAY and
# sets xvfb_pid, which the caller ends. It fails, saying why, when Xvfb does
# not start.
start_xvfb() {
    local log=$1
    shift
    local display_file
    display_file=$(mktemp)
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 "$@" 3>"$display_file" </dev/null >"$log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$display_file" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$display_file" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        rm -f "$display_file"
        echo "Xvfb did not start: $(cat "$log")" >&2
        return 1
    fi
    DISPLAY=":$(head -n1 "$display_file")"
    export DISPLAY
    rm -f "$display_file"
}
