#!/usr/bin/env bash
# The demo as a person uses it: on a private X server, with keys pressed
# through the X test extension (as a real keyboard does), checked by the
# pixels of its window.
#
#   end_to_end.sh PROGRAM CLOSE-WINDOW-TOOL OUTPUT-DIR
set -euo pipefail

app=$1
close_window=$2
out=$3
mkdir -p "$out"
source "$(dirname "$0")/../support/xsession.sh"
start_xvfb

# --- The rest picture -------------------------------------------------------
start_app
size=$(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[[ "$size" == "800x600" ]] && pass "window is 800x600" || fail "window is $size, not 800x600"

shot rest
while read -r x y want what; do
    got=$(pixel rest "$x" "$y")
    [[ "$got" == "$want" ]] && pass "$what at ($x,$y) is $want" || fail "$what at ($x,$y) is $got, not $want"
done <<'TABLE'
400 300 FFFFFF root-joint
500 300 FFFFFF bone-1-joint
700 300 FFFFFF bone-3-joint
450 300 FFFFFF bone-1-line
740 300 FFFFFF tip-line
400 250 00FFFF vertex-0
700 350 00FFFF vertex-7
400 275 000000 between-joint-and-vertex
100 100 000000 background
760 300 000000 beyond-the-tip
TABLE
colours=$(convert "$out/rest.png" -unique-colors -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | sort | tr '\n' ' ')
[[ "$colours" == "#000000 #00FFFF #FFFFFF " ]] && pass "only black, white and cyan" ||
    fail "colours in the rest picture: $colours"

# --- A main-row digit turns the right side of the picture up -----------------
xdotool keydown 5
sleep 2
xdotool keyup 5
sleep 0.3
shot bent
rest_top=$(white_top rest 21x200+690+150)
bent_top=$(white_top bent 21x200+690+150)
((bent_top <= rest_top - 3)) && pass "digit 5 lifts bone 3's joint ($rest_top -> $bent_top)" ||
    fail "digit 5 should lift bone 3's joint up: top edge $rest_top -> $bent_top"
crop rest 585x600+0+0 rest-left
crop bent 585x600+0+0 bent-left
changed=$(differing_pixels rest-left bent-left)
[[ "$changed" == "0" ]] && pass "bones 0 and 1 stay put" || fail "$changed pixels changed left of bone 2"

# --- Keypad digits are other keys -------------------------------------------
shot before-keypad
xdotool keydown KP_5
sleep 1
xdotool keyup KP_5
sleep 0.3
shot after-keypad
changed=$(differing_pixels before-keypad after-keypad)
[[ "$changed" == "0" ]] && pass "keypad 5 turns nothing" || fail "keypad 5 changed $changed pixels"

# --- Escape ends the run with status 0 ----------------------------------------
xdotool key Escape
wait_app 5
[[ "$status" == "0" ]] && pass "Escape ends with status 0" || fail "Escape: status $status"

# --- The close button ends the run with status 0 ------------------------------
start_app
"$close_window" "$win"
wait_app 5
[[ "$status" == "0" ]] && pass "close button ends with status 0" || fail "close button: status $status"

# --- No display: status 1 and the reason on standard error --------------------
status=0
env -u DISPLAY timeout 10 "$app" >/dev/null 2>"$out/no-display.err" || status=$?
[[ "$status" == "1" ]] && pass "no display: status 1" || fail "no display: status $status"
grep -q '^Error: No display found' "$out/no-display.err" && pass "no display: the reason is shown" ||
    fail "no display: stderr was: $(cat "$out/no-display.err")"

finish
