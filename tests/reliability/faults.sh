#!/usr/bin/env bash
# The demo when its surroundings misbehave: signals, lost focus, a hidden
# window, closed standard streams, and the display stopping or going away
# under it.
#
#   faults.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
source "$(dirname "$0")/../support/xsession.sh"
start_xvfb

# --- Ctrl+C and SIGTERM end it like the close button ---------------------------
for signal in INT TERM; do
    start_app
    kill -s "$signal" "$app_pid"
    closed_win=$win
    wait_app "$patience"
    [[ "$status" == "0" ]] && pass "SIG$signal ends with status 0" || fail "SIG$signal: status $status"
    window_exists "$closed_win" && fail "SIG$signal left the window open" || pass "SIG$signal closes the window"
done

# --- A signal ends it even when the display has stopped answering -------------
# The loop then hangs inside the connection; a second after the signal the
# program ends the way the signal's default action does.
for signal in INT TERM; do
    start_app
    kill -STOP "$xvfb_pid"
    kill -s "$signal" "$app_pid"
    wait_app 10
    kill -CONT "$xvfb_pid"
    want=$((128 + $(kill -l "$signal")))
    [[ "$status" == "$want" ]] && pass "SIG$signal ends it with the display stopped (status $status)" ||
        fail "SIG$signal with the display stopped: status $status, not $want"
done

# --- A key held while the window loses focus stops acting -----------------------
start_app
shot focus-before
press_until 5 "digit 5 to turn bone 2 while the window has focus" picture_changed_from focus-before
pass "digit 5 acts while focused"
# Another application takes the focus, and the pointer moves over it, as
# when the user switches windows.
xmessage -title "Another application" -geometry 200x100+0+0 "another application" &
other_pid=$!
helpers+=("$other_pid")
other=
find_other() {
    other=$(xdotool search --onlyvisible --name "^Another application$" 2>/dev/null | head -n 1)
    [[ -n "$other" ]]
}
await "xmessage's window" find_other
xdotool mousemove 50 50
xdotool windowfocus --sync "$other"
shot_settled focus-lost-1
sleep 1 # a hold: nothing may move during it
shot focus-lost-2
changed=$(differing_pixels focus-lost-1 focus-lost-2)
[[ "$changed" == "0" ]] && pass "the held key stops acting once focus is gone" ||
    fail "the held key still turned the bone after focus left ($changed pixels changed)"

# --- Focus coming back while the key is still held: the key acts again ----------
# It is held, in the window that has focus: a state, as at any other time.
xdotool windowfocus --sync "$win"
await "the still-held digit 5 to act again once focus is back" picture_changed_from focus-lost-2
pass "the key still held acts again when focus returns"
xdotool keyup 5
shot_settled focus-released
sleep 1 # a hold: nothing may move during it
shot focus-released-later
changed=$(differing_pixels focus-released focus-released-later)
[[ "$changed" == "0" ]] && pass "released, nothing moves" || fail "the picture moved after release ($changed pixels)"
kill "$other_pid"

# --- Hidden, it draws nothing, sleeps, and held keys do not act ----------------
cpu_ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
shot_settled before-hiding
xdotool windowunmap --sync "$win"
xdotool keydown 7
sleep 0.5
ticks_before=$(cpu_ticks)
sleep 3 # a hold: the demo must sleep through it
ticks_after=$(cpu_ticks)
# 3 s of drawing take dozens of ticks (100 a second); sleeping takes about none.
((ticks_after - ticks_before <= 5)) && pass "hidden, it sleeps ($((ticks_after - ticks_before)) ticks in 3 s)" ||
    fail "hidden, it used $((ticks_after - ticks_before)) CPU ticks in 3 s"
xdotool keyup 7
xdotool windowmap --sync "$win"
xdotool windowfocus --sync "$win"
shot_settled after-showing
changed=$(differing_pixels before-hiding after-showing)
[[ "$changed" == "0" ]] && pass "keys held while hidden do not act" ||
    fail "the picture moved while hidden ($changed pixels)"
press_until 3 "digit 3 to act once the window is shown again" picture_changed_from after-showing
xdotool keyup 3
pass "shown again, it draws and follows the keys"
xdotool key Escape
wait_app "$patience"
[[ "$status" == "0" ]] && pass "Escape after hiding: status 0" || fail "Escape after hiding: status $status"

# --- Closed standard streams: it runs, and Escape gives 0 ----------------------
start_with_closed() {
    case $1 in
    0) env --default-signal=INT "$app" >"$out/app.out" 2>"$out/app.err" <&- & ;;
    1) env --default-signal=INT "$app" 2>"$out/app.err" >&- & ;;
    2) env --default-signal=INT "$app" >"$out/app.out" 2>&- & ;;
    esac
    app_pid=$!
}
for fd in 0 1 2; do
    start_with_closed "$fd"
    find_window
    xdotool key Escape
    wait_app "$patience"
    [[ "$status" == "0" ]] && pass "descriptor $fd closed: runs, Escape gives 0" ||
        fail "descriptor $fd closed: status $status"
done

# --- The display goes away under it ------------------------------------------------
start_app
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=
wait_app "$patience"
[[ "$status" == "1" ]] && pass "ends with status 1 when the display goes" ||
    fail "when the display went away: status $status"
# Xlib words it by whether the loss was seen writing (EPIPE) or reading.
grep -q -e 'XIO:  fatal IO error' -e 'X connection to .* broken (explicit kill or server shutdown)' \
    "$out/app.err" && pass "Xlib says the connection is lost: $(head -n 1 "$out/app.err")" ||
    fail "when the display went away the demo said: $(cat "$out/app.err")"

finish
