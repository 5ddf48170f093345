#!/usr/bin/env bash
# The demo on Wayland: weston with its X11 backend, nested in a private X
# server, as the compositor; the demo started with DISPLAY unset. And a
# compositor without an input seat (weston's headless backend), where SDL's
# Wayland driver crashes while connecting: a clear error instead.
#
#   wayland.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
source "$(dirname "$0")/../support/xsession.sh"
start_xvfb

# The same rig on X11, for the picture to compare with.
start_app
shot_settled x11-rest
xdotool key Escape
wait_app "$patience"

export XDG_RUNTIME_DIR="$out/runtime"
rm -rf "$XDG_RUNTIME_DIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket="skm-wayland-$display_number"
# Weston's output is its window on the X server, 800 x 600 like the demo's
# window; the kiosk shell puts the demo's window there, whole, without a
# frame.
weston --backend=x11-backend.so --shell=kiosk-shell.so --width=800 --height=600 --idle-time=0 \
    --socket="$socket" >"$out/weston.log" 2>&1 &
weston_pid=$!
helpers+=("$weston_pid")
weston_window() {
    win=$(xwininfo -root -tree | awk '/"Weston Compositor/ {print $1; exit}')
    [[ -n "$win" && -S "$XDG_RUNTIME_DIR/$socket" ]]
}
await "weston's window and socket" weston_window
# Keys reach weston through the X focus: given to its window here, once,
# before any client, and never moved while the demo runs. Weston answers a
# change of focus by taking the keyboard from its client (wl_keyboard.leave)
# and giving it back once it sees the focus come in; under load it can miss
# that, and then no key reaches the demo at all.
xdotool windowfocus --sync "$win"
focus_on_weston() { (($(xdotool getwindowfocus) == win)); }
# Weston draws the pointer into its output where it last saw it: park it in
# the far corner, which the comparison below leaves out. Weston follows the X
# pointer by its moves from where it last saw it, and a first sighting that
# comes before its output is ready leaves its pointer at 0,0 while the X
# pointer is in the corner; every later move then keeps that offset (the demo
# is told of 0,0 for a move to 798,598). Weston keeps its pointer within its
# output, so a sweep from the window's top left to its bottom right parks it
# in the corner whatever the offset: pointer_parked sweeps until weston shows
# it there.
xdotool mousemove --window "$win" 799 599
pointer_parked() {
    xdotool mousemove --window "$win" 0 0 mousemove --window "$win" 799 599 &&
        shot now 2>/dev/null &&
        [[ "$(convert "$out/now.png" -crop 10x10+790+590 -format '%[fx:maxima]' info:)" != 0 ]]
}

start_on_wayland() {
    env -u DISPLAY WAYLAND_DISPLAY="$socket" --default-signal=INT "$app" \
        >"$out/app.out" 2>"$out/app.err" &
    app_pid=$!
    await "the demo's first frame in weston (white root joint at 400,300)" pixel_now_is 400 300 FFFFFF
    await "the X focus on weston's window" focus_on_weston
}

# --- The rest picture, a key, Escape ---------------------------------------------
start_on_wayland
await "weston to draw its pointer in the far corner" pointer_parked
shot_settled rest
for point in "400 300 FFFFFF" "700 300 FFFFFF" "740 300 FFFFFF" "400 250 00FFFF" "700 350 00FFFF" \
    "400 275 000000" "760 300 000000"; do
    read -r x y want <<<"$point"
    got=$(pixel rest "$x" "$y")
    [[ "$got" == "$want" ]] && pass "wayland: ($x,$y) is $want" || fail "wayland: ($x,$y) is $got, not $want"
done
crop x11-rest 790x590+0+0 x11-rest-cropped
crop rest 790x590+0+0 rest-cropped
same_but_edges x11-rest-cropped rest-cropped &&
    pass "wayland: the picture X11 shows ($(differing_pixels x11-rest-cropped rest-cropped) pixels differ, along edges)" ||
    fail "wayland: the picture differs from X11's beyond the edges of shapes"

rest_top=$(white_top rest 21x200+690+150)
bone3_lifted() { shot bent && (($(white_top bent 21x200+690+150) <= rest_top - 3)); }
press_until 5 "digit 5 to lift bone 3's joint on Wayland" bone3_lifted
xdotool keyup 5
pass "wayland: digit 5 lifts bone 3"
xdotool key Escape
wait_app "$patience"
[[ "$status" == "0" ]] && pass "wayland: Escape ends with status 0" || fail "wayland: Escape: status $status"

# --- The close path weston offers: its own window closed, weston ends -------------
start_on_wayland
"$xtool" close "$win"
wait_app "$patience"
[[ "$status" == "0" ]] && pass "wayland: the compositor closing ends it with status 0" ||
    fail "wayland: when weston closed: status $status"

# --- A compositor without an input seat ---------------------------------------------
headless="skm-headless-$display_number"
weston --backend=headless-backend.so --idle-time=0 --socket="$headless" >"$out/weston-headless.log" 2>&1 &
helpers+=($!)
await "headless weston's socket" test -S "$XDG_RUNTIME_DIR/$headless"
status=0
env -u DISPLAY WAYLAND_DISPLAY="$headless" timeout "$patience" "$app" >"$out/seatless.out" \
    2>"$out/seatless.err" || status=$?
[[ "$status" == "1" ]] && pass "seat-less compositor: status 1" || fail "seat-less compositor: status $status"
[[ "$(wc -l <"$out/seatless.err")" == "1" ]] &&
    grep -q "^Error: No display found: SDL's video driver crashed while connecting to the Wayland display '$headless'" \
        "$out/seatless.err" && pass "seat-less compositor: $(cat "$out/seatless.err")" ||
    fail "seat-less compositor: stderr was: $(cat "$out/seatless.err")"

finish
