#!/usr/bin/env bash
# The demo as a person uses it: on a private X server, with keys pressed
# through the X test extension (as a real keyboard does), checked by the
# pixels of its window.
#
#   end_to_end.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
source "$(dirname "$0")/../../support/xsession.sh"
start_xvfb

# --- The window is shown once, and shows the rest picture ----------------------
"$xtool" maps >"$out/maps.txt" &
helpers+=($!)
await "the map watcher to listen" grep -q '^watching$' "$out/maps.txt"
start_app
shot rest
size=$(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[[ "$size" == "800x600" ]] && pass "window is 800x600" || fail "window is $size, not 800x600"
maps=$(grep -c " ${title}\$" "$out/maps.txt" || true)
others=$(grep -v -c -e '^watching$' -e " ${title}\$" "$out/maps.txt" || true)
[[ "$maps" == "1" && "$others" == "0" ]] && pass "one window is mapped at start, once" ||
    fail "windows mapped at start: $(tr '\n' ';' <"$out/maps.txt")"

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
rest_top=$(white_top rest 21x200+690+150)
bone3_lifted() { shot bent && (($(white_top bent 21x200+690+150) <= rest_top - 3)); }
press_until 5 "digit 5 to lift bone 3's joint by 3 pixels" bone3_lifted
xdotool keyup 5
shot_settled bent
bent_top=$(white_top bent 21x200+690+150)
pass "digit 5 lifts bone 3's joint ($rest_top -> $bent_top)"
crop rest 585x600+0+0 rest-left
crop bent 585x600+0+0 bent-left
changed=$(differing_pixels rest-left bent-left)
[[ "$changed" == "0" ]] && pass "bones 0 and 1 stay put" || fail "$changed pixels changed left of bone 2"

# --- Keypad digits are other keys -------------------------------------------
# A hold, not a wait: nothing may change during it, however many frames run.
shot before-keypad
xdotool keydown KP_5
sleep 1
xdotool keyup KP_5
shot after-keypad
changed=$(differing_pixels before-keypad after-keypad)
[[ "$changed" == "0" ]] && pass "keypad 5 turns nothing" || fail "keypad 5 changed $changed pixels"

# --- Escape ends the run with status 0 ----------------------------------------
xdotool key Escape
wait_app "$patience"
[[ "$status" == "0" ]] && pass "Escape ends with status 0" || fail "Escape: status $status"

# --- The close button ends the run with status 0 ------------------------------
start_app
"$xtool" close "$win"
wait_app "$patience"
[[ "$status" == "0" ]] && pass "close button ends with status 0" || fail "close button: status $status"

# --- No display: status 1 and one line on standard error, ours ----------------
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR timeout "$patience" "$app" \
    >"$out/no-display.out" 2>"$out/no-display.err" || status=$?
[[ "$status" == "1" ]] && pass "no display: status 1" || fail "no display: status $status"
[[ "$(wc -l <"$out/no-display.err")" == "1" ]] &&
    grep -q '^Error: No display found: .*Is DISPLAY or WAYLAND_DISPLAY set?$' "$out/no-display.err" &&
    pass "no display: our one line, and nothing before it" ||
    fail "no display: stderr was: $(cat "$out/no-display.err")"
[[ ! -s "$out/no-display.out" ]] && pass "no display: nothing on standard output" ||
    fail "no display: stdout was: $(cat "$out/no-display.out")"

finish
