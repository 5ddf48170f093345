#!/usr/bin/env bash
# The demo when its surroundings misbehave: signals, lost focus, a long hold
# of every key, and the display going away under it.
#
#   faults.sh PROGRAM OUTPUT-DIR
set -euo pipefail

app=$1
out=$2
mkdir -p "$out"
source "$(dirname "$0")/../support/xsession.sh"
start_xvfb

# --- Ctrl+C and SIGTERM end it like the close button ---------------------------
for signal in INT TERM; do
    start_app
    kill -s "$signal" "$app_pid"
    closed_win=$win
    wait_app 5
    [[ "$status" == "0" ]] && pass "SIG$signal ends with status 0" || fail "SIG$signal: status $status"
    window_exists "$closed_win" && fail "SIG$signal left the window open" || pass "SIG$signal closes the window"
done

# --- A key held while the window loses focus stops acting -----------------------
start_app
shot focus-before
xdotool keydown 5
sleep 1
shot focus-held
[[ "$(differing_pixels focus-before focus-held)" != "0" ]] && pass "digit 5 acts while focused" ||
    fail "digit 5 did nothing while the window had focus"
# Another application takes the focus, and the pointer moves over it, as
# when the user switches windows.
xmessage -title "Another application" -geometry 200x100+0+0 "another application" &
other_pid=$!
other=
for _ in $(seq 50); do
    other=$(xdotool search --name "^Another application$" 2>/dev/null | head -n 1 || true)
    [[ -n "$other" ]] && break
    sleep 0.1
done
[[ -n "$other" ]] || { echo "xmessage opened no window" >&2; exit 1; }
xdotool mousemove 50 50
xdotool windowfocus --sync "$other"
sleep 0.3
shot focus-lost-1
sleep 1
shot focus-lost-2
changed=$(differing_pixels focus-lost-1 focus-lost-2)
[[ "$changed" == "0" ]] && pass "the held key stops acting once focus is gone" ||
    fail "the held key still turned the bone after focus left ($changed pixels changed)"
xdotool keyup 5
kill "$other_pid"
xdotool windowfocus --sync "$win"
sleep 0.5
shot focus-back
changed=$(differing_pixels focus-lost-2 focus-back)
[[ "$changed" == "0" ]] && pass "nothing moves when focus returns" ||
    fail "the picture moved when focus returned ($changed pixels)"
xdotool key Escape
wait_app 5

# --- Every digit held for 30 seconds ---------------------------------------------
resident_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
start_app
shot hold-start
xdotool keydown 1 2 3 4 5 6 7 8
sleep 5
rss_early=$(resident_kib)
cpu_early=$(cpu_ticks)
sleep 25
rss_late=$(resident_kib)
cpu_late=$(cpu_ticks)
((rss_late - rss_early <= 1024)) && pass "resident memory holds ($rss_early -> $rss_late KiB)" ||
    fail "resident memory grew from $rss_early to $rss_late KiB while keys were held"
((cpu_late > cpu_early)) && pass "frames keep running ($cpu_early -> $cpu_late CPU ticks)" ||
    fail "no CPU time used while keys were held: the loop has stopped"
# Each pair cancels, so the picture has not moved; letting go of 2 leaves 1
# turning the root, and the picture must follow.
xdotool keyup 2
sleep 0.5
shot hold-one-released
changed=$(differing_pixels hold-start hold-one-released)
[[ "$changed" != "0" ]] && pass "still drawing after 30 seconds" ||
    fail "the picture did not follow digit 1 after the long hold"
xdotool key Escape
wait_app 1
[[ "$status" == "0" ]] && pass "Escape ends it at once, keys still held" ||
    fail "Escape after the long hold: status $status"
xdotool keyup 1 3 4 5 6 7 8

# --- The display goes away under it ------------------------------------------------
start_app
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=
wait_app 5
[[ "$status" != "timeout" ]] && pass "ends within 5 seconds when the display goes (status $status)" ||
    fail "still running 5 seconds after the display went away"

finish
