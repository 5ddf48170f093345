#!/usr/bin/env bash
# Every digit held for half a minute: memory stays flat, frames keep
# running, the picture still follows a key, and Escape still ends it at once.
#
#   long_hold.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
source "$(dirname "$0")/../support/xsession.sh"
start_xvfb

resident_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
start_app
shot hold-start
say "holding every digit for 30 seconds"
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
await "the picture to follow digit 1 after the long hold" picture_changed_from hold-start
pass "still drawing after 30 seconds"
xdotool key Escape
wait_app 5
[[ "$status" == "0" ]] && pass "Escape ends it, keys still held" ||
    fail "Escape after the long hold: status $status"
xdotool keyup 1 3 4 5 6 7 8

finish
