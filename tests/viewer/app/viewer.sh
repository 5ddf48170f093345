#!/usr/bin/env bash
# The viewer's panel and mouse posing as a person uses them: F1, a drag with
# the mouse through the X test extension, and R, on a private X server,
# checked by the pixels of the window.
#
#   viewer.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
source "$(dirname "$0")/../../support/xsession.sh"
start_xvfb

start_app
shot_settled rest

# --- F1 shows the panel, and F1 again gives the picture back exactly ---------
panel_shown() { shot panel && [[ "$(convert "$out/panel.png" -crop 300x300+20+20 -format '%[fx:maxima]' info:)" != 0 ]]; }
# F1 toggles, so it is pressed once and the state awaited (pressing it again
# while a slow machine catches up would toggle it back).
xdotool key F1
await "F1 to show the panel (the top left no longer black)" panel_shown
pass "F1 shows the panel"
crop rest 400x600+400+0 rest-right
crop panel 400x600+400+0 panel-right
changed=$(differing_pixels rest-right panel-right)
[[ "$changed" == "0" ]] && pass "the scene beside the panel is unchanged" ||
    fail "$changed pixels of the scene changed with the panel shown"

same_as_rest() { shot now && [[ "$(differing_pixels rest now)" == "0" ]]; }
xdotool key F1
await "F1 again to give back the rest picture exactly" same_as_rest
pass "F1 again gives back exactly the picture before"

# --- Dragging bone 1 up turns it; the root's side stays put ------------------
# Pressed on bone 1's line (500,300)-(600,300) near its far end, dragged to
# straight above its joint: bone 2's joint goes from (600,300) to (500,200)
# (its square's top half, above the end of bone 1's line, stays white).
xdotool mousemove --window "$win" 580 300
xdotool mousedown 1
xdotool mousemove --window "$win" 560 240
xdotool mousemove --window "$win" 500 200
await "the drag to bring bone 2's joint to (500,200)" pixel_now_is 500 196 FFFFFF
xdotool mouseup 1
shot_settled dragged
[[ "$(pixel dragged 600 300)" == "000000" ]] && pass "bone 2's old joint is empty" ||
    fail "at (600,300): $(pixel dragged 600 300)"
[[ "$(pixel dragged 500 250)" == "FFD040" ]] && pass "bone 1, picked, is drawn highlighted" ||
    fail "bone 1's line at (500,250) is $(pixel dragged 500 250)"

for point in "400 250" "400 350"; do
    read -r x y <<<"$point"
    [[ "$(pixel dragged "$x" "$y")" == "00FFFF" ]] && pass "root vertex at ($x,$y) is in place" ||
        fail "root vertex at ($x,$y): $(pixel dragged "$x" "$y")"
done

# --- R gives back exactly the rest picture -----------------------------------
press_until r "R to give back the rest picture exactly" same_as_rest
xdotool keyup r
pass "R gives back exactly the rest picture"

xdotool key Escape
wait_app "$patience"
[[ "$status" == "0" ]] && pass "Escape ends with status 0" || fail "Escape: status $status"

# --- A picture with the panel open --------------------------------------------
status=0
"$app" --panel --screenshot "$out/with-panel.png" >"$out/picture.out" 2>"$out/picture.err" || status=$?
[[ "$status" == "0" && ! -s "$out/picture.err" ]] && pass "--panel --screenshot writes a picture" ||
    fail "--panel --screenshot: status $status, said: $(cat "$out/picture.err")"
crop with-panel 400x600+400+0 with-panel-right
changed=$(differing_pixels rest-right with-panel-right)
[[ "$changed" == "0" ]] && pass "beside its panel, the picture is the rest scene" ||
    fail "$changed pixels differ from the rest scene beside the panel"
# The frame-time graph spans the panel's width: its frame's colour at both
# ends of the row it is drawn in (y 90), not the window's background.
graph_left=$(pixel with-panel 30 90)
graph_right=$(pixel with-panel 310 90)
background=$(pixel with-panel 310 140)
[[ "$graph_left" == "$graph_right" && "$graph_right" != "$background" ]] &&
    pass "the frame-time graph spans the panel (#$graph_right from x 30 to 310)" ||
    fail "the frame-time graph does not span the panel: #$graph_left at x 30, #$graph_right at 310, background #$background"

# --- The lamp: a bone its constraint sets says why it does not move ----------
# Its arms are set by its constraint "reach": a digit held on the lower arm
# shows a status line at the window's bottom left saying so, the scene as
# it was; a few seconds after the key is let go the picture is the rest one
# again, exactly.
lamp="$(dirname "$0")/../../../rigs/dragonbones/lamp_ske.json"
env --default-signal=INT "$app" --rig "$lamp" >"$out/app.out" 2>"$out/app.err" &
app_pid=$!
find_window any-picture
shot_settled lamp-rest
status_region=300x24+8+566
[[ "$(convert "$out/lamp-rest.png" -crop $status_region -format '%[fx:maxima]' info:)" == 0 ]] ||
    fail "the lamp's rest picture is not black where the status line goes"
status_shown() {
    shot now && [[ "$(convert "$out/now.png" -crop $status_region -format '%[fx:maxima]' info:)" != 0 ]]
}
press_until 3 "digit 3 on the lamp's lower arm to show a status line" status_shown
xdotool keyup 3
pass "a digit on a bone the constraint sets shows a status line"
crop now 800x540+0+0 now-scene
crop lamp-rest 800x540+0+0 lamp-rest-scene
changed=$(differing_pixels lamp-rest-scene now-scene)
[[ "$changed" == 0 ]] && pass "the arm stays where the constraint sets it" ||
    fail "$changed pixels of the lamp changed with digit 3 held"
same_as_lamp_rest() { shot now && [[ "$(differing_pixels lamp-rest now)" == "0" ]]; }
await "the status line to go once the key is let go" same_as_lamp_rest
pass "the status line goes a few seconds after the key"

# --- F1 frames the lamp beside the panel, and F1 again as it was ---------------
# Framed alone, the lamp spans the window; with the panel shown, nothing of
# it touches the panel's right edge (x 338), and F1 again gives the rest
# picture back exactly.
xdotool key F1
# (The panel's frame times change every frame: the first picture changed
# is the one looked at; the view changes in the frame the panel shows.)
await "F1 to show the panel over the lamp" picture_changed_from lamp-rest
cp "$out/changed-now.png" "$out/lamp-panel.png"
crop lamp-panel 454x600+346+0 lamp-beside
box=$(convert "$out/lamp-beside.png" -format '%@' info:)
left=${box#*+}
left=${left%%+*}
[[ "$box" != 0x0* && "$left" -gt 0 ]] &&
    pass "with the panel shown the lamp is framed beside it (its drawing from x $((346 + left)))" ||
    fail "the lamp is under the panel: its drawing right of it spans $box"
xdotool key F1
await "F1 again to give back the lamp's rest picture exactly" same_as_lamp_rest
pass "F1 again gives back the lamp's framing exactly"
xdotool key Escape
wait_app "$patience"
[[ "$status" == 0 && ! -s "$out/app.out" && ! -s "$out/app.err" ]] &&
    pass "the lamp ends with status 0, having printed nothing" ||
    fail "the lamp: status $status, said: $(cat "$out/app.out" "$out/app.err")"

finish
