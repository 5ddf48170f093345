# Shared by the tests that run the demo in a real window: a private X server,
# the demo started and found by its title, screenshots, pixel reads, and
# waits for states (never for a fixed time) with a message naming what was
# awaited when a deadline passes.
#
# Source it, then call start_xvfb. Needs $out, the folder for pictures, and
# from the environment $SKM_APP (the demo), $SKM_XTOOL and $SKM_PTY_RUN.

app=${SKM_APP:?SKM_APP names the program under test}
xtool=${SKM_XTOOL:?SKM_XTOOL names the X11 helper}
pty_run=${SKM_PTY_RUN:?SKM_PTY_RUN names the terminal helper}
mkdir -p "$out"

title='Vexmor2D Skinned Mesh'
# Generous: a machine of two busy cores is slow, never wrong.
patience=${SKM_TEST_PATIENCE:-60}
failures=0
app_pid=
xvfb_pid=
display_number=
win=
status=

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
say() { echo "-- $*"; }

# Extra processes to end at exit, besides the demo and the X server.
helpers=()
cleanup() {
    [[ -n "$app_pid" ]] && kill -CONT "$app_pid" 2>/dev/null && kill -KILL "$app_pid" 2>/dev/null
    for pid in "${helpers[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    if [[ -n "$xvfb_pid" ]]; then
        kill -CONT "$xvfb_pid" 2>/dev/null
        kill "$xvfb_pid" 2>/dev/null
    fi
    true
}
trap cleanup EXIT

# Waits until the command "$2..." succeeds, trying every 0.1 s for at most
# $1 seconds; false if it never did.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# As wait_until, with the deadline of $patience, and the test ends with a
# message saying what never happened.
await() {
    local what=$1
    shift
    wait_until "$patience" "$@" && return 0
    echo "gave up after ${patience} s waiting for: $what" >&2
    [[ -s "$out/app.err" ]] && { echo "the demo said:" >&2; cat "$out/app.err" >&2; }
    exit 1
}

# A private display that no other program on the machine shares. A display
# number found free by its lock file may still be in use by a server that
# another program started in another /tmp (its abstract socket of the same
# name then takes our clients); so the number is drawn at random from a wide
# range, the server gets its own access cookie and a screen width of its
# own, and that width must be what answers on DISPLAY before it is used.
root_width_is() {
    [[ "$(xwininfo -root 2>/dev/null | awk '/Width:/ {print $2}')" == "$1" ]]
}
start_xvfb() {
    export XAUTHORITY="$out/xauthority"
    for _ in $(seq 20); do
        display_number=$((1000 + RANDOM % 30000))
        local width=$((1024 + RANDOM % 256))
        : >"$XAUTHORITY"
        xauth -q -f "$XAUTHORITY" add ":$display_number" . "$(mcookie)"
        # -noreset: an X server resets itself whenever its last client leaves,
        # and drops whoever connects meanwhile ("Connection reset by peer");
        # between two runs of the demo there may be no client at all.
        Xvfb ":$display_number" -auth "$XAUTHORITY" -screen 0 "${width}x768x24" -nolisten tcp \
            -noreset 2>>"$out/xvfb.log" &
        xvfb_pid=$!
        export DISPLAY=":$display_number"
        unset WAYLAND_DISPLAY SDL_VIDEODRIVER
        local deadline=$((SECONDS + patience))
        while kill -0 "$xvfb_pid" 2>/dev/null && ((SECONDS < deadline)) &&
            ! xwininfo -root >/dev/null 2>&1; do
            sleep 0.1
        done
        root_width_is "$width" && return 0
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=
    done
    echo "could not start a private X server (see $out/xvfb.log)" >&2
    exit 1
}

# Presses key $1 and keeps it down until "$3..." holds, then leaves it
# down; $2 says what is awaited. A press that arrives while the window is
# still taking the focus can be lost on the way (weston's seat, for one,
# hands a key already down to no one), so the key is pressed afresh every
# few seconds until the deadline.
press_until() {
    local key=$1 what=$2
    shift 2
    local deadline=$((SECONDS + patience)) again=$((SECONDS + 5))
    xdotool keydown "$key"
    until "$@"; do
        if ((SECONDS >= deadline)); then
            echo "gave up after ${patience} s waiting for: $what" >&2
            exit 1
        fi
        if ((SECONDS >= again)); then
            xdotool keyup "$key"
            xdotool keydown "$key"
            again=$((SECONDS + 5))
        fi
        sleep 0.1
    done
}

# Starts the demo ("$@" before it, such as env settings) and waits for its
# window: mapped, and showing the rest picture's root joint (find_window
# any-picture: showing anything at all, for other rigs).
start_app() {
    # A shell starts background jobs with Ctrl+C ignored; the demo gets the
    # default, as in a terminal's foreground.
    env --default-signal=INT "$@" "$app" >"$out/app.out" 2>"$out/app.err" &
    app_pid=$!
    find_window
}
find_window() {
    win=
    local deadline=$((SECONDS + patience))
    while ((SECONDS < deadline)); do
        win=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
        [[ -n "$win" ]] && break
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ -z "$win" ]]; then
        echo "no window titled '$title' appeared on $DISPLAY within ${patience} s; the demo said:" >&2
        cat "$out/app.err" >&2
        if kill -0 "$app_pid" 2>/dev/null; then
            echo "(and it is still running)" >&2
        else
            local ended=0
            wait "$app_pid" || ended=$?
            echo "(it ended with status $ended)" >&2
        fi
        exit 1
    fi
    if [[ "${1:-}" == any-picture ]]; then
        await "the demo to draw its first frame (anything but black)" something_drawn
    else
        await "the demo to draw its first frame (white root joint at 400,300)" \
            pixel_now_is 400 300 FFFFFF
    fi
    xdotool windowfocus --sync "$win"
}
something_drawn() {
    shot now 2>/dev/null && [[ "$(convert "$out/now.png" -format '%[fx:maxima]' info:)" != 0 ]]
}

# Waits up to $1 seconds for the demo to end and sets `status`: its exit
# status, or "timeout". (Not in a subshell, which could not wait for it.)
wait_app() {
    wait_until "$1" eval '! kill -0 "$app_pid" 2>/dev/null' || true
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
pixel_now_is() {
    shot now 2>/dev/null && [[ "$(pixel now "$1" "$2")" == "$3" ]]
}
differing_pixels() { compare -metric AE "$out/$1.png" "$out/$2.png" null: 2>&1 || true; }
crop() { convert "$out/$1.png" -crop "$2" +repage "$out/$3.png"; }
# The top edge of the white in a region WxH+X+Y, in window coordinates.
white_top() {
    local box
    box=$(convert "$out/$1.png" -crop "$2" +repage -fill black +opaque white -format '%@' info:)
    echo $((${2##*+} + ${box##*+}))
}
# True when a new screenshot differs from picture $1.
picture_changed_from() {
    shot changed-now && [[ "$(differing_pixels "$1" changed-now)" != "0" ]]
}
# Takes picture $1 once the picture has stopped changing: two shots a
# moment apart that agree.
shot_settled() {
    await "the picture to settle" settled "$1"
}
settled() {
    shot "$1.previous" && sleep 0.2 && shot "$1" &&
        [[ "$(differing_pixels "$1.previous" "$1")" == "0" ]]
}

# The pictures of two renderers may differ only along the edges of shapes:
# every pixel of a colour in one lies within one pixel of that colour in the
# other. (GL and SDL's software rasteriser round the half-pixel edges of the
# 5-pixel vertex squares to different rows.)
mask() { convert "$out/$1.png" -fill black +opaque "#$2" -fill white -opaque "#$2" "$out/$3.png"; }
covered_within_a_pixel() { # $1 $2 masks: is every white pixel of $1 near one of $2?
    convert "$out/$2.png" -morphology Dilate Square:1 "$out/$2-grown.png"
    local left
    left=$(convert "$out/$1.png" "$out/$2-grown.png" -compose Minus_Src -composite -format '%[fx:mean*w*h]' info:)
    [[ "$left" == "0" ]]
}
same_but_edges() {
    local colour
    for colour in FFFFFF 00FFFF; do
        mask "$1" $colour "$1-$colour"
        mask "$2" $colour "$2-$colour"
        covered_within_a_pixel "$1-$colour" "$2-$colour" || return 1
        covered_within_a_pixel "$2-$colour" "$1-$colour" || return 1
    done
}

# For pictures with textures: every pixel of each lies within 16 levels (of
# 255, each channel) of the range of the other's pixels within one pixel of
# it, so the two may differ along edges only. Prints the pixels that do not.
pixels_off_by_more_than_an_edge() { # $1 $2
    local a b off=0 n
    for a in "$1" "$2"; do
        b=$([[ "$a" == "$1" ]] && echo "$2" || echo "$1")
        convert "$out/$b.png" -morphology Erode Square:1 "$out/$b-low.png"
        convert "$out/$b.png" -morphology Dilate Square:1 "$out/$b-high.png"
        n=$(convert "$out/$a.png" "$out/$b-low.png" "$out/$b-high.png" \
            -fx '(u > u[2] + 0.0628) || (u < v - 0.0628)' -separate -evaluate-sequence max \
            -format '%[fx:mean*w*h]' info:)
        off=$((off + ${n%.*}))
    done
    echo "$off"
}

finish() {
    if ((failures > 0)); then
        echo "$failures check(s) failed; pictures in $out" >&2
        exit 1
    fi
    echo "all checks passed"
}
