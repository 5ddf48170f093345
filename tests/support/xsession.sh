# Shared by the tests that run the demo in a real window: a private X server,
# the demo started and found by its title, screenshots and pixel reads.
# Source it, then call start_xvfb. Needs $out, the folder for pictures.

title='Vexmor2D Skinned Mesh'
failures=0
app_pid=
xvfb_pid=
win=
status=

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# A private display: Xvfb picks a free number and writes it to fd 5.
start_xvfb() {
    rm -f "$out/display"
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$out/display" 2>>"$out/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -s "$out/display" ]] && break
        sleep 0.1
    done
    [[ -s "$out/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(cat "$out/display")"
    unset WAYLAND_DISPLAY SDL_VIDEODRIVER
}

start_app() {
    # A shell starts background jobs with Ctrl+C ignored; the demo gets the
    # default, as in a terminal's foreground.
    env --default-signal=INT "$app" >"$out/app.out" 2>"$out/app.err" &
    app_pid=$!
    win=
    for _ in $(seq 200); do
        win=$(xdotool search --name "^${title}\$" 2>/dev/null | head -n 1 || true)
        [[ -n "$win" ]] && break
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ -z "$win" ]]; then
        echo "no window titled '$title' appeared on $DISPLAY; the demo said:" >&2
        cat "$out/app.err" >&2
        kill -0 "$app_pid" 2>/dev/null && echo "(and it is still running)" >&2
        exit 1
    fi
    xdotool windowfocus --sync "$win"
    sleep 0.5  # a few frames drawn
}

# Waits up to $1 seconds for the demo to end and sets `status`: its exit
# status, or "timeout". (Not in a subshell, which could not wait for it.)
wait_app() {
    local deadline=$((SECONDS + $1))
    while kill -0 "$app_pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
    if kill -0 "$app_pid" 2>/dev/null; then
        status=timeout
        return
    fi
    status=0
    wait "$app_pid" || status=$?
    app_pid=
}

window_exists() { xwininfo -id "$1" >/dev/null 2>&1; }
shot() { import -window "$win" "$out/$1.png"; }
pixel() { convert "$out/$1.png" -format "%[hex:u.p{$2,$3}]" info:; }
differing_pixels() { compare -metric AE "$out/$1.png" "$out/$2.png" null: 2>&1 || true; }
crop() { convert "$out/$1.png" -crop "$2" +repage "$out/$3.png"; }
# The top edge of the white in a region WxH+X+Y, in window coordinates.
white_top() {
    local box
    box=$(convert "$out/$1.png" -crop "$2" +repage -fill black +opaque white -format '%@' info:)
    echo $((${2##*+} + ${box##*+}))
}

finish() {
    if ((failures > 0)); then
        echo "$failures check(s) failed; pictures in $out" >&2
        exit 1
    fi
    echo "all checks passed"
}
