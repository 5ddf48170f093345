#!/usr/bin/env bash
# The editor as a person uses it, on a private X server: a rig made from
# nothing with the mouse (two bones dragged out), a PNG added by its path
# typed in the panel and bound to the selected bone, undone and redone,
# saved with Ctrl+S (the picture copied beside the rig), reopened, and the
# question the panel asks before unsaved changes are lost. Checked by the
# pixels of the window and the files written.
#
#   editor.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
source "$(dirname "$0")/../../support/xsession.sh"
start_xvfb

rig_dir="$out/rig"
rm -rf "$rig_dir"
mkdir -p "$rig_dir"
rig="$rig_dir/walker.json"
# The picture: 100 x 50 pixels of red, made here, outside the rig's folder.
convert -size 100x50 xc:'#FF0000' "PNG32:$out/red.png"

# --- A new rig: one root bone, in the standard view ---------------------------
# The root's joint at the window's centre; the panel over the left.
env --default-signal=INT "$app" --edit "$rig" >"$out/app.out" 2>"$out/app.err" &
app_pid=$!
find_window any-picture
await "the root joint at (400,300)" pixel_now_is 400 300 FFFFFF
[[ ! -e "$rig" ]] && pass "a new rig is not written before it is saved" ||
    fail "$rig was written at once"

# --- Bones dragged out of the selected bone's joint ----------------------------
# A click selects the root; a drag from its joint adds a child where it ends.
drag() {
    xdotool mousemove --window "$win" "$1" "$2"
    xdotool mousedown 1
    xdotool mousemove --window "$win" $((($1 + $3) / 2)) $((($2 + $4) / 2))
    xdotool mousemove --window "$win" "$3" "$4"
    xdotool mouseup 1
}
xdotool mousemove --window "$win" 430 300 click 1
await "the root to be selected (highlighted)" pixel_now_is 430 300 FFD040
drag 400 300 500 200
# The new bone is the one selected: highlighted.
await "a child bone's joint at (500,200)" pixel_now_is 500 200 FFD040
pass "dragging out of the root's joint adds a child there"
drag 500 200 600 200
await "a grandchild's joint at (600,200)" pixel_now_is 600 200 FFD040
[[ "$(pixel now 500 200)" == FFFFFF ]] && pass "the child is no longer highlighted" ||
    fail "the child's joint at (500,200) is $(pixel now 500 200)"
pass "dragging out of the new bone's joint adds its child"

# --- A PNG typed in the panel: a part bound to the selected bone -------------
# 100 x 50 pixels at 0.01 units a pixel and 50 pixels a unit: 50 x 25 on
# screen, centred on the selected bone's joint (600,200).
red_at_part() { shot now && [[ "$(pixel now 585 195)" == "FF0000" ]]; }
# The path field, in the panel below the Save row.
field_y=130
xdotool mousemove --window "$win" 100 "$field_y" click 1
xdotool type --delay 20 "$out/red.png"
# Held until seen: this GUI misses a press and release in one frame.
press_until Return "the picture to show at the selected bone" red_at_part
xdotool keyup Return
pass "a PNG typed in the panel shows as a part at the selected bone"

# --- Undo and redo -------------------------------------------------------------
xdotool mousemove --window "$win" 700 500
no_part() { shot now && [[ "$(pixel now 585 195)" == "000000" ]]; }
xdotool key ctrl+z
await "Ctrl+Z to take the picture away" no_part
pass "Ctrl+Z undoes adding the picture"
xdotool key ctrl+shift+z
await "Ctrl+Shift+Z to bring the picture back" red_at_part
pass "Ctrl+Shift+Z redoes it"
xdotool key ctrl+z
await "Ctrl+Z again" no_part
xdotool key ctrl+y
await "Ctrl+Y to bring the picture back" red_at_part
pass "Ctrl+Y redoes it"

# --- Animate: a clip, the grandchild posed by the mouse and keyed -----------
# The panel's rows in Animate mode, with no clip yet: "New clip" at y 178;
# with one, its list row first, the buttons, the playhead, the duration,
# then the selected bone's key ticks, a row a channel from x 81 (0 s) to
# 315 (the clip's end, 1 s), rotate at y 265.
xdotool key Tab
# The button's colour, or its colour under the pointer.
new_clip_shown() { shot now && [[ "$(pixel now 20 178)" =~ ^(22446C|4296FA)$ ]]; }
await "Tab to switch to Animate mode (its New clip button)" new_clip_shown
pass "Tab switches to Animate mode"
xdotool mousemove --window "$win" 45 178 click 1
# The clip's row, selected, where the name field was.
await "New clip to make a clip and take it in hand" pixel_now_is 200 151 1E3857
pass "New clip makes a clip, in hand"
# Bone 3 (selected) posed by the mouse, as in the viewer: turned to point up.
turned_up() { shot now && [[ "$(pixel now 605 218)" == FF0000 && "$(pixel now 620 195)" == 000000 ]]; }
drag 640 200 600 150
await "the drag to turn bone 3 and its picture up" turned_up
pass "in Animate mode a drag poses the bone, its picture with it"
tick_at() { shot now && [[ "$(pixel now "$1" "$2")" == B4DCFF || "$(pixel now "$1" "$2")" == FFD040 ]]; }
xdotool key k
await "K to key bone 3's rotation at 0 s (a tick)" tick_at 78 265
[[ "$(pixel now 78 279)" != B4DCFF ]] && pass "K keys the changed channel alone (rotate)" ||
    fail "K keyed the translation too"
# The playhead to 0.5 s by a click in the strip, the bone flat again, keyed.
xdotool mousemove --window "$win" 198 293 click 1
drag 600 150 650 200
await "the drag to turn bone 3 back flat" red_at_part
xdotool key k
await "K to key bone 3 at 0.5 s" tick_at 196 265
pass "a second key at the playhead moved by a click in the timeline"
# The onion skin (the toggle beside loop): the poses of frames before the
# playhead, faint blue, where bone 3 was turning down to it.
onion_shown() {
    shot now && [[ "$(convert "$out/now.png" -crop 460x600+340+0 +repage -fill black \
        +opaque '#305888' -format '%[fx:maxima]' info:)" != 0 ]]
}
xdotool mousemove --window "$win" 236 244 click 1
await "the onion skin to show the poses before the playhead" onion_shown
pass "the onion skin shows the poses a few frames before, faint"
xdotool mousemove --window "$win" 236 244 click 1
await "the onion skin to go" eval '! onion_shown'
# The first key picked; its curve made a Bezier.
xdotool mousemove --window "$win" 78 265 click 1
await "the key at 0 s to be picked (amber)" pixel_now_is 78 265 FFD040
# "Bezier" in the curve editor below the ticks: the box of its handles shows.
xdotool mousemove --window "$win" 174 332 click 1
await "Bezier to show the curve's box" pixel_now_is 20 400 1E2230
pass "the key's curve is made a Bezier, its handles in a box"
# The key at 0.5 s dragged along its row to 0.8 s (x 268), a frame at 30 a second.
drag 197 265 268 265
await "the key dragged to 0.8 s" tick_at 267 265
[[ "$(pixel now 197 265)" != B4DCFF && "$(pixel now 197 265)" != FFD040 ]] &&
    pass "a key dragged in time leaves its old place" || fail "a tick is still at 0.5 s"
# --- Ctrl+S saves, the picture copied into the rig's images/ ------------------
saved() { [[ -s "$rig" && -s "$rig_dir/images/red.png" ]]; }
xdotool key ctrl+s
await "Ctrl+S to write the rig and its picture" saved
pass "Ctrl+S writes the rig, its picture copied beside it"
cmp -s "$out/red.png" "$rig_dir/images/red.png" && pass "the picture copied is the one added" ||
    fail "images/red.png is not the picture added"
grep -q '"curve":\[0.25,0.1,0.25,1.0\]' "$rig" && pass "the key's Bezier is saved" ||
    fail "no Bezier in the rig saved"
grep -q '"file":"images/red.png"' "$rig" && pass "the rig names the copy" ||
    fail "the rig does not name images/red.png: $(grep -o '"file"[^,]*' "$rig" | head -3)"

# Nothing unsaved: Escape ends at once.
xdotool key Escape
wait_app "$patience"
[[ "$status" == 0 ]] && pass "Escape with nothing unsaved ends at once, status 0" ||
    fail "Escape after saving: status $status, said: $(cat "$out/app.err")"

# --- The saved rig loads back as it was written --------------------------------
status=0
"$app" --rig "$rig" --write-rig "$rig_dir/again.json" 2>"$out/again.err" || status=$?
[[ "$status" == 0 ]] && cmp -s "$rig" "$rig_dir/again.json" &&
    pass "the rig saved loads and writes back byte for byte" ||
    fail "the rig saved did not load back the same: status $status, $(cat "$out/again.err")"
grep -c '"parent"' "$rig" | grep -qx 3 && pass "the rig saved has its three bones" ||
    fail "the rig saved has $(grep -c '"parent"' "$rig") bones with parents"

# --- The clip recorded from the rig saved -------------------------------------
status=0
"$app" --rig "$rig" --clip clip0 --record "$out/walker.gif" 2>"$out/record.err" || status=$?
frames=$(identify "$out/walker.gif" 2>/dev/null | wc -l)
[[ "$status" == 0 && "$frames" -gt 1 ]] && pass "the clip saved records ($frames frames)" ||
    fail "--record of the clip saved: status $status, $frames frames, $(cat "$out/record.err")"
# Its first and middle frames differ: the bone turns, its picture with it.
convert "$out/walker.gif[0]" "$out/frame-first.png"
convert "$out/walker.gif[15]" "$out/frame-middle.png"
[[ "$(differing_pixels frame-first frame-middle)" != 0 ]] &&
    pass "the recording moves as keyed" || fail "the recording's frames 0 and 15 are the same"

# --- Reopened: it looks as saved; an unsaved change makes Escape ask ---------
cp "$rig" "$out/before.json"
env --default-signal=INT "$app" --edit "$rig" --view 0,0,50 >"$out/app.out" 2>"$out/app.err" &
app_pid=$!
find_window any-picture
await "the reopened rig to show its picture" red_at_part
pass "the rig reopens in the editor as it was saved"
# The grandchild is selected and deleted: its picture passes to its parent.
xdotool mousemove --window "$win" 620 200 click 1
await "the grandchild to be selected" pixel_now_is 620 200 FFD040
xdotool key Delete
await "Delete to take the grandchild's joint away" pixel_now_is 600 200 FF0000
pass "Delete deletes the selected bone; its picture stays where it was"

# --- Nothing lost: the recovery file, and its offer on opening again ---------
# Written once the change has been unsaved for 30 s; the run then killed.
await "the recovery file beside the rig" test -s "$rig.recovery"
pass "unsaved changes are written to $(basename "$rig").recovery"
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
env --default-signal=INT "$app" --edit "$rig" --view 0,0,50 >"$out/app.out" 2>"$out/app.err" &
app_pid=$!
find_window any-picture
# The offer's line, amber, below the Save row; "Recover them" under it.
offer_shown() {
    shot now && [[ "$(convert "$out/now.png" -crop 300x14+16+123 +repage -fill black \
        +opaque '#FFD040' -format '%[fx:maxima]' info:)" != 0 ]]
}
await "the reopened rig to offer its recovery file" offer_shown
pixel_now_is 600 200 FF0000 && fail "the rig reopened shows the recovered edit before it is taken"
xdotool mousemove --window "$win" 60 162 click 1
await "Recover them to give back the deleted bone's edit" pixel_now_is 600 200 FF0000
pass "a newer recovery file is offered on opening, and gives the unsaved edit back"
# Its line, amber, at the panel's top.
prompt_shown() {
    shot now && [[ "$(convert "$out/now.png" -crop 300x14+16+37 +repage -fill black +opaque '#FFD040' \
        -format '%[fx:maxima]' info:)" != 0 ]]
}
# The close button asks as Escape does; "Go on editing" (the third
# button) keeps the changes, and the run goes on.
prompt_y=62
"$xtool" close "$win"
await "the close button to ask about the unsaved changes" prompt_shown
kill -0 "$app_pid" 2>/dev/null && pass "closing with unsaved changes asks instead of ending" ||
    fail "closing with unsaved changes ended the run"
xdotool mousemove --window "$win" 170 "$prompt_y" click 1
prompt_gone() { shot now && [[ "$(convert "$out/now.png" -crop 300x14+16+37 +repage -fill black \
    +opaque '#FFD040' -format '%[fx:maxima]' info:)" == 0 ]]; }
await "Go on editing to take the question away" prompt_gone
pass "Go on editing goes back to the editor"
xdotool key Escape
# The question is asked in the panel again; the run goes on.
await "the panel to ask about the unsaved changes" prompt_shown
kill -0 "$app_pid" 2>/dev/null && pass "Escape with unsaved changes does not end the run" ||
    fail "Escape with unsaved changes ended the run"
# "Discard" is the prompt's second button.
xdotool mousemove --window "$win" 90 "$prompt_y" click 1
wait_app "$patience"
[[ "$status" == 0 ]] && pass "Discard ends the run, status 0" || fail "Discard: status $status"
cmp -s "$rig" "$out/before.json" && pass "discarded changes leave the file as it was" ||
    fail "the file changed though the changes were discarded"

finish
