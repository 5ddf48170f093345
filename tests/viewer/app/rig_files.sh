#!/usr/bin/env bash
# The command line, rig files and pictures without a display, as a user
# meets them: the options' answers and errors, a rig written and read back,
# and the headless picture against the window's for every shipped rig.
#
#   rig_files.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
source "$(dirname "$0")/../../support/xsession.sh"
rigs="$(dirname "$0")/../../../rigs"
start_xvfb

# Runs the demo with "$@" (no display at all), keeping status and streams.
run() {
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY timeout "$patience" "$app" "$@" >"$out/run.out" \
        2>"$out/run.err" || status=$?
}

# --- Help and version: standard output, status 0 ----------------------------------
run --help
[[ "$status" == 0 && "$(head -n 1 "$out/run.out")" == "Usage: skinned-mesh [options]" &&
    ! -s "$out/run.err" ]] && pass "--help: usage on standard output, status 0" ||
    fail "--help: status $status, said $(head -n 2 "$out/run.out") / $(cat "$out/run.err")"
run --version
[[ "$status" == 0 && "$(cat "$out/run.out")" =~ ^skinned-mesh\ [0-9]+\.[0-9]+\.[0-9]+$ ]] &&
    pass "--version: $(cat "$out/run.out")" || fail "--version: status $status, said $(cat "$out/run.out")"

# --- A mistyped option or a bad value: one line, the hint, status 2 -----------------
while IFS='|' read -r args message; do
    read -ra words <<<"${args//@rigs@/$rigs}"
    run "${words[@]}"
    expected=$(printf 'skinned-mesh: %s\nTry '"'"'skinned-mesh --help'"'"' for more information.' "$message")
    [[ "$status" == 2 && "$(cat "$out/run.err")" == "$expected" && ! -s "$out/run.out" ]] &&
        pass "'$args': $message" || fail "'$args': status $status, said: $(cat "$out/run.err")"
done <<'CASES'
--rgi x.json|unknown option '--rgi'
-q|unknown option '-q'
--rig|option '--rig' needs a value
--pose 1|--pose takes BONE=ANGLE (a bone's index or name, an angle in radians), not '1'
--pose 1=fast|--pose 1=fast: 'fast' is not an angle in radians
--pose 1=1e40|--pose 1=1e40: '1e40' is beyond the range of a float (about 3.4e38 either way)
--panel=1|option '--panel' takes no value
--help=1|option '--help' takes no value
--write-rig a.json --pose 1=1|--write-rig writes the rig file and ends, so it does not take --pose
--write-rig a.json --screenshot a.png|--write-rig writes the rig file and ends, so it does not take --screenshot
--screenshot pic.jpg|--screenshot pic.jpg: a picture is a PNG file, and its name ends in .png
--pose 5=1|--pose 5=...: the rig has no bone '5' (bones 0 to 4, or a name from the rig file)
--pose elbow=1|--pose elbow=...: the rig has no bone 'elbow' (bones 0 to 4, or a name from the rig file)
picture.png|unexpected argument 'picture.png'
--clip wave|--clip wave: the rig has no clips
--time 1|--time says where in a clip to start, so it needs --clip
--record a.webp|--record records a clip, so it needs --clip
--fps 10|--fps says how to record, so it needs --record
--fps 0|--fps 0: not a whole number of frames a second from 1 to 100
--fps 2.5|--fps 2.5: not a whole number of frames a second from 1 to 100
--seconds 0|--seconds 0: a recording lasts more than 0 seconds
--time -1|--time -1: not a number from 0 to 86400
--rig @rigs@/tree.json --clip walk|--clip walk: the rig has no such clip (it has sway, wave, grow)
--rig @rigs@/tree.json --clip wave --pose 1=1|--clip poses the rig, so it does not take --pose as well
--rig @rigs@/tree.json --clip wave --record a.mp4|--record a.mp4: a recording is an animated WebP (.webp) or GIF (.gif)
--rig @rigs@/tree.json --clip wave --record a.gif --screenshot a.png|--record and --screenshot each draw without a window; give one
--rig @rigs@/tree.json --rig @rigs@/strip.json|option '--rig' is given twice; it takes one value
--screenshot a.png --size 64x64 --screenshot=b.png|option '--screenshot' is given twice; it takes one value
CASES

# --- A bad rig file: one line, status 1, nothing else, no window -------------------
printf '{"bones": [{"parent": -1, "x": 0, "y": 0, "angle": 0}], "vertices": [{"x": 0, "y": 0,\n "influences": [{"bone": 3, "weight": 1}]}]}' >"$out/bad.json"
status=0
timeout "$patience" "$app" --rig "$out/bad.json" >"$out/run.out" 2>"$out/run.err" || status=$?
[[ "$status" == 1 && ! -s "$out/run.out" &&
    "$(cat "$out/run.err")" == "Error: $out/bad.json: vertices[0].influences[0].bone: 3 is not a bone (there are 1)" ]] &&
    pass "a bad rig file: $(cat "$out/run.err")" || fail "a bad rig file: status $status, said $(cat "$out/run.err")"
[[ -z "$(xdotool search --name "^${title}\$" 2>/dev/null || true)" ]] && pass "a bad rig file opens no window" ||
    fail "a bad rig file opened a window"

# --- A DragonBones armature display of no armature: one line, status 1 -------------
mkdir -p "$out/nest"
cp "$rigs/dragonbones/lamp_tex.png" "$out/nest/"
cp "$rigs/dragonbones/lamp_tex.json" "$out/nest/nest_tex.json"
printf '{"version": "5.5", "armature": [{"name": "knight", "bone": [{"name": "body"}], "slot": [{"name": "weapon", "parent": "body"}],
 "skin": [{"slot": [{"name": "weapon", "display": [{"name": "gun", "type": "armature"}]}]}]}]}' >"$out/nest/nest_ske.json"
run --rig "$out/nest/nest_ske.json"
[[ "$status" == 1 && ! -s "$out/run.out" &&
    "$(cat "$out/run.err")" == "Error: $out/nest/nest_ske.json: armature[0].skin[0].slot[0].display[0].name: the string \"gun\" is not the name of an armature (there are \"knight\")" ]] &&
    pass "an armature display of no armature: $(cat "$out/run.err")" ||
    fail "an armature display of no armature: status $status, said $(cat "$out/run.err")"

# --- The built-in rig written, read back: the same file, the same picture -----------
run --write-rig "$out/written.json"
[[ "$status" == 0 ]] && cmp -s "$out/written.json" "$rigs/builtin.json" &&
    pass "--write-rig writes the built-in rig, without a display" ||
    fail "--write-rig: status $status, $(diff "$out/written.json" "$rigs/builtin.json" | head -n 3)"
run --screenshot "$out/builtin.png"
[[ "$status" == 0 && "$(identify -format '%wx%h' "$out/builtin.png")" == "800x600" ]] &&
    pass "--screenshot without a display: an 800x600 picture" || fail "--screenshot: status $status, $(cat "$out/run.err")"
run --rig "$out/written.json" --screenshot "$out/written.png"
cmp -s "$out/builtin.png" "$out/written.png" && pass "the written rig draws the same picture, byte for byte" ||
    fail "the written rig draws another picture ($(differing_pixels builtin written) pixels differ)"
[[ "$(pixel builtin 400 300)" == FFFFFF && "$(pixel builtin 700 350)" == 00FFFF ]] &&
    pass "the picture is the rest picture (root joint, vertex 7)" || fail "the headless picture is not the rest picture"

# --- A picture that cannot be written ------------------------------------------------
run --screenshot "$out/no-such-folder/picture.png"
[[ "$status" == 1 && "$(cat "$out/run.err")" == "Error: Cannot write the picture: $out/no-such-folder/picture.png: No such file or directory" ]] &&
    pass "an unwritable picture: $(cat "$out/run.err")" || fail "an unwritable picture: status $status, $(cat "$out/run.err")"

# --- Written whole or not at all: past `ulimit -f` (as on a full disk), over itself --
# Runs the demo under a file-size limit of one 1024-byte block.
run_limited() {
    status=0
    (ulimit -f 1 && exec env -u DISPLAY -u WAYLAND_DISPLAY timeout "$patience" "$app" "$@") \
        >"$out/run.out" 2>"$out/run.err" || status=$?
}
# Nothing of a failed write is left: no file but those named here.
only_files() {
    [[ "$(cd "$out/kept" && ls -A | sort | tr '\n' ' ')" == "$* " ]]
}
rm -rf "$out/kept" && mkdir -p "$out/kept"
cp "$rigs/tree.json" "$out/kept/rig.json"
run_limited --rig "$out/kept/rig.json" --write-rig "$out/kept/rig.json"
[[ "$status" == 1 && "$(cat "$out/run.err")" == "Error: $out/kept/rig.json: cannot write it: File too large" ]] &&
    cmp -s "$out/kept/rig.json" "$rigs/tree.json" && only_files rig.json &&
    pass "a rig written over itself past the size limit: $(cat "$out/run.err"); the rig is as it was" ||
    fail "a rig written past the size limit: status $status, $(cat "$out/run.err"), $(ls -A "$out/kept")"
printf 'an older picture' >"$out/kept/picture.png"
run_limited --screenshot "$out/kept/picture.png"
[[ "$status" == 1 && "$(cat "$out/run.err")" == "Error: Cannot write the picture: $out/kept/picture.png: File too large" ]] &&
    [[ "$(cat "$out/kept/picture.png")" == "an older picture" ]] && only_files picture.png rig.json &&
    pass "a picture past the size limit: $(cat "$out/run.err"); the older one is as it was" ||
    fail "a picture past the size limit: status $status, $(cat "$out/run.err"), $(ls -A "$out/kept")"
run --rig "$out/kept/rig.json" --write-rig "$out/kept/rig.json"
[[ "$status" == 0 ]] && cmp -s "$out/kept/rig.json" "$rigs/tree.json" && only_files picture.png rig.json &&
    pass "a rig written over itself: the same rig" || fail "a rig written over itself: status $status, $(cat "$out/run.err")"
# A disk that really is full: a tmpfs of 8 KiB in a mount namespace of our
# own, where the machine allows one (user namespaces, or root).
full_disk_case() {
    local disk=$out/full
    mkdir -p "$disk"
    mount -t tmpfs -o size=8k tmpfs "$disk" || return 3
    cp "$rigs/tree.json" "$disk/rig.json"
    head -c 8192 /dev/zero >"$disk/filler" 2>/dev/null || true
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY "$app" --rig "$disk/rig.json" --write-rig "$disk/rig.json" \
        2>"$out/full.err" || status=$?
    [[ "$status" == 1 && "$(cat "$out/full.err")" == "Error: $disk/rig.json: cannot write it: No space left on device" ]] &&
        cmp -s "$disk/rig.json" "$rigs/tree.json" && [[ "$(ls -A "$disk" | sort | tr '\n' ' ')" == "filler rig.json " ]]
}
export -f full_disk_case
export app rigs out
status=0
if unshare --mount true 2>/dev/null; then
    unshare --mount bash -c full_disk_case || status=$?
elif unshare --user --map-root-user --mount true 2>/dev/null; then
    unshare --user --map-root-user --mount bash -c full_disk_case || status=$?
else
    status=3
fi
case "$status" in
    0) pass "a rig written over itself on a full disk: $(cat "$out/full.err"); the rig is as it was" ;;
    3) say "no mount namespace here: the full disk is shown by the size limit above only" ;;
    *) fail "a rig written on a full disk: $(cat "$out/full.err" 2>/dev/null)" ;;
esac

cp "$rigs/builtin.json" "$out/kept/rig.png"
run --rig "$out/kept/rig.png" --screenshot "$out/kept/rig.png"
[[ "$status" == 2 && "$(head -n 1 "$out/run.err")" == "skinned-mesh: --screenshot $out/kept/rig.png: that is the rig file, which the picture would replace" ]] &&
    cmp -s "$out/kept/rig.png" "$rigs/builtin.json" &&
    pass "a picture over its own rig is refused; the rig is kept" ||
    fail "a picture over its own rig: status $status, $(cat "$out/run.err")"

# --- Nothing written over what the rig was read from: its images, an export ---------
mkdir -p "$out/inputs/dragonbones"
cp "$rigs"/squid.json "$rigs"/squid.png "$rigs"/squid-glow.png "$out/inputs/"
cp "$rigs"/dragonbones/lamp_* "$out/inputs/dragonbones/"
ln -f "$out/inputs/squid.png" "$out/inputs/hard.png"
ln -sf squid-glow.png "$out/inputs/soft.png"
while IFS='|' read -r rig option file what; do
    what=${what//@out@/$out}
    run --rig "$out/inputs/$rig" "$option" "$out/inputs/$file"
    [[ "$status" == 2 && "$(head -n 1 "$out/run.err")" == "skinned-mesh: $option $out/inputs/$file: that is $what, which "*" would replace" ]] &&
        pass "$option over $what is refused" || fail "$option $file: status $status, $(cat "$out/run.err")"
done <<'CASES'
squid.json|--screenshot|squid.png|the rig's image @out@/inputs/squid.png
squid.json|--screenshot|hard.png|the rig's image @out@/inputs/squid.png
squid.json|--write-rig|soft.png|the rig's image @out@/inputs/squid-glow.png
dragonbones/lamp_ske.json|--write-rig|dragonbones/lamp_ske.json|the DragonBones export the rig is read from
dragonbones/lamp_ske.json|--screenshot|dragonbones/lamp_tex.png|the rig's image @out@/inputs/dragonbones/lamp_tex.png
CASES
for file in squid.json squid.png squid-glow.png dragonbones/lamp_ske.json dragonbones/lamp_tex.json \
    dragonbones/lamp_tex.png; do
    cmp -s "$out/inputs/$file" "$rigs/$file" || fail "$file was written over"
done
run --rig "$out/inputs/squid.json" --write-rig "$out/inputs/squid.json"
[[ "$status" == 0 ]] && pass "a rig file is still rewritten in place" || fail "a rig rewritten in place: status $status"

# --- An image behind a link that leads out of the rig's folder: one line, status 1 --
mkdir -p "$out/linked/rig" "$out/linked/elsewhere"
cp "$rigs/squid.json" "$rigs/squid-glow.png" "$out/linked/rig/"
cp "$rigs/squid.png" "$out/linked/elsewhere/"
ln -sf ../elsewhere/squid.png "$out/linked/rig/squid.png"
run --rig "$out/linked/rig/squid.json" --screenshot "$out/linked/picture.png"
[[ "$status" == 1 && "$(cat "$out/run.err")" == "Error: $out/linked/rig/squid.json: images[0].file: squid.png: a symbolic link leads out of the rig file's folder; an image is found inside it" && ! -e "$out/linked/picture.png" ]] &&
    pass "an image linked from outside the rig's folder: $(cat "$out/run.err")" ||
    fail "an image linked from outside: status $status, said $(cat "$out/run.err")"

# --- A clip recorded: each frame the picture of its time, the same bytes every time ---
for kind in webp gif; do
    run --rig "$rigs/strip.json" --clip bend --fps 10 --record "$out/bend.$kind"
    [[ "$status" == 0 && ! -s "$out/run.err" && ! -s "$out/run.out" ]] &&
        pass "--record bend.$kind: status 0, nothing said when standard error is no terminal" ||
        fail "--record bend.$kind: status $status, said $(cat "$out/run.err")"
    run --rig "$rigs/strip.json" --clip bend --fps 10 --record "$out/again.$kind"
    cmp -s "$out/bend.$kind" "$out/again.$kind" && pass "--record bend.$kind again: the same bytes" ||
        fail "--record bend.$kind twice gave different files"
    rm -f "$out"/bend-*.png
    convert "$out/bend.$kind" -coalesce "$out/bend-%d.png"
    # A frame like the one before is held longer instead (WebP does that), so
    # the frame showing a time is found by the delays, in hundredths.
    length=$(identify -format "%T\n" "$out/bend.$kind" | awk '{ sum += $1 } END { print sum }')
    [[ "$length" == 400 ]] && pass "bend.$kind lasts 4 seconds, one pass of the loop" ||
        fail "bend.$kind lasts $length hundredths of a second"
    for frame in 0 13 22 25 39; do
        shown=$(identify -format "%T\n" "$out/bend.$kind" |
            awk -v t=$((frame * 10)) '{ if (t >= sum && t < sum + $1) { print NR - 1; exit } sum += $1 }')
        time=$(awk "BEGIN { print $frame / 10 }")
        run --rig "$rigs/strip.json" --clip bend --time "$time" --screenshot "$out/bend-at.png"
        changed=$(compare -metric AE "$out/bend-$shown.png" "$out/bend-at.png" null: 2>&1 || true)
        [[ "$changed" == 0 ]] && pass "bend.$kind at ${time} s is --screenshot --time $time, pixel for pixel" ||
            fail "bend.$kind at $time s differs from --time $time in $changed pixels"
    done
done
# On a terminal, a recording that takes more than a moment says how far it is.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY script -qec "$(printf '%q ' "$app" --rig "$rigs/strip.json" \
    --clip bend --fps 100 --seconds 3 --record "$out/long.webp")" /dev/null >"$out/tty.out" || status=$?
[[ "$status" == 0 ]] && grep -q $'\rRecording .*long.webp: frame 300 of 300\r$' "$out/tty.out" &&
    pass "on a terminal a long recording shows its progress, to the last frame" ||
    fail "progress on a terminal: status $status, $(tr '\r' '|' <"$out/tty.out" | tail -c 200)"
run --rig "$rigs/strip.json" --clip bend --record "$out/no-such-folder/bend.webp"
[[ "$status" == 1 && "$(cat "$out/run.err")" == "Error: Cannot write the recording: $out/no-such-folder/bend.webp: No such file or directory" ]] &&
    pass "an unwritable recording: $(cat "$out/run.err")" || fail "an unwritable recording: status $status, $(cat "$out/run.err")"

# --- The headless picture is the window's, for every shipped rig ---------------------
# GL in the window and SDL's software renderer in the picture round the
# half-pixel edges of squares and the ends of lines apart: pixels may differ
# only along edges (same_but_edges, in xsession.sh).
while read -r name rig pose; do
    args=(--rig "$rigs/$rig")
    [[ -n "$pose" ]] && args+=(--pose "$pose")
    env --default-signal=INT "$app" "${args[@]}" >"$out/app.out" 2>"$out/app.err" &
    app_pid=$!
    find_window any-picture
    shot_settled "$name-window"
    xdotool key Escape
    wait_app "$patience"
    run "${args[@]}" --screenshot "$out/$name-picture.png"
    [[ "$status" == 0 ]] || fail "$name: --screenshot: status $status, $(cat "$out/run.err")"
    same_but_edges "$name-window" "$name-picture" &&
        pass "$name: the picture is the window's ($(differing_pixels "$name-window" "$name-picture") pixels differ, along edges)" ||
        fail "$name: the picture differs from the window beyond the edges of shapes"
done <<'RIGS'
builtin builtin.json 2=0.5
tree tree.json left-bough=0.5
strip strip.json elbow=2.6
reach reach.json
RIGS

# A textured rig: the window's picture and the headless one within an
# edge's difference, pixel by pixel, pictures and all.
env --default-signal=INT "$app" --rig "$rigs/squid.json" >"$out/app.out" 2>"$out/app.err" &
app_pid=$!
find_window any-picture
shot_settled squid-window
xdotool key Escape
wait_app "$patience"
run --rig "$rigs/squid.json" --screenshot "$out/squid-picture.png"
[[ "$status" == 0 ]] || fail "squid: --screenshot: status $status, $(cat "$out/run.err")"
off=$(pixels_off_by_more_than_an_edge squid-window squid-picture)
[[ "$off" == 0 ]] && pass "squid: the textured picture is the window's, but for edges" ||
    fail "squid: $off pixels differ from the window's by more than an edge's difference"
[[ "$(pixel squid-picture 400 300)" != 000000 ]] && pass "squid: the picture shows the squid" ||
    fail "squid: nothing at the picture's centre"

# --- Pictures framed and sized from the command line -------------------------------
run --rig "$rigs/squid.json" --size 320x480 --screenshot "$out/squid-small.png"
[[ "$status" == 0 && "$(identify -format '%wx%h' "$out/squid-small.png")" == "320x480" ]] &&
    pass "--size 320x480: a 320x480 picture" || fail "--size: status $status, $(cat "$out/run.err")"
run --view 0,0,50 --rig "$rigs/builtin.json" --screenshot "$out/standard.png"
cmp -s "$out/builtin.png" "$out/standard.png" && pass "--view 0,0,50 is the built-in rig's own view" ||
    fail "--view 0,0,50 drew another picture"
run --view 3,0,100 --screenshot "$out/closer.png"
[[ "$(pixel closer 100 300)" == FFFFFF && "$(pixel closer 300 300)" == FFFFFF ]] &&
    pass "--view 3,0,100: joints 0 and 2 at x 100 and 300" || fail "--view 3,0,100 framed the rig elsewhere"

# --- A crowd: every character in its cell, the same bits on any threads -------------
run --rig "$rigs/squid.json" --crowd 9 --threads 1 --screenshot "$out/crowd-1.png"
[[ "$status" == 0 ]] || fail "--crowd 9: status $status, $(cat "$out/run.err")"
run --rig "$rigs/squid.json" --crowd 9 --threads 3 --screenshot "$out/crowd-3.png"
cmp -s "$out/crowd-1.png" "$out/crowd-3.png" && pass "--crowd 9: the same picture on 1 and 3 threads" ||
    fail "--crowd 9: 3 threads drew another picture than 1"
tiles=$(convert "$out/crowd-1.png" -trim +repage -crop 3x3@ +repage -format '%[fx:maxima] ' info:)
[[ "$tiles" == "1 1 1 1 1 1 1 1 1 " ]] && pass "--crowd 9: a squid in each cell of a 3 x 3 grid" ||
    fail "--crowd 9: the grid's cells hold '$tiles'"

# --- A DragonBones export: opened textured, playing, converted bit for bit -------------
mkdir -p "$out/lamp"
cp "$rigs/dragonbones/"lamp_* "$out/lamp/"
run --rig "$out/lamp/lamp_ske.json" --clip nod --time 1 --screenshot "$out/lamp-export.png"
[[ "$status" == 0 && ! -s "$out/run.err" && "$(pixel lamp-export 500 420)" != 000000 ]] &&
    pass "the DragonBones lamp opens, textured, its clip posing it" ||
    fail "the DragonBones lamp: status $status, $(cat "$out/run.err")"
# Its bulb is a slot of two displays that the clip switches at 1 s: off
# (grey) before, lit (pale yellow) after, each in its own place as the head
# dips.
run --rig "$out/lamp/lamp_ske.json" --clip nod --time 0.5 --screenshot "$out/lamp-off.png"
run --rig "$out/lamp/lamp_ske.json" --clip nod --time 1.5 --screenshot "$out/lamp-on.png"
[[ "$(pixel lamp-off 520 418)" == 525252 && "$(pixel lamp-on 608 403)" == FFF7C4 ]] &&
    pass "the lamp's clip switches its bulb from off to lit" ||
    fail "the lamp's bulb: $(pixel lamp-off 520 418) at 0.5 s, $(pixel lamp-on 608 403) at 1.5 s"
# Its sway draws the bulb behind the shade for its first half, in front for
# its second; the two times pose it alike, so only the order differs.
run --rig "$out/lamp/lamp_ske.json" --clip sway --time 0.25 --screenshot "$out/lamp-behind.png"
run --rig "$out/lamp/lamp_ske.json" --clip sway --time 0.75 --screenshot "$out/lamp-before.png"
[[ "$(pixel lamp-behind 599 367)" == E9A13B && "$(pixel lamp-before 599 367)" == 525252 ]] &&
    pass "the lamp's sway puts the bulb behind the shade, then in front" ||
    fail "the lamp's draw order: $(pixel lamp-behind 599 367) at 0.25 s, $(pixel lamp-before 599 367) at 0.75 s"
# And it sways: from its start to 0.25 s (the bulb behind the shade at
# both) the target has swung and the head tipped, so the arms, the head
# and the shade have moved (some 40000 pixels; a clip keying only bones
# the constraint sets would change none).
run --rig "$out/lamp/lamp_ske.json" --clip sway --time 0 --screenshot "$out/lamp-sway-start.png"
moved=$(differing_pixels lamp-sway-start lamp-behind)
((moved > 10000)) && pass "the lamp's sway moves it ($moved pixels from its start to 0.25 s)" ||
    fail "the lamp's sway moves $moved pixels from its start to 0.25 s"
# A crowd of four lamps nodding, each at its own phase: at 1.5 s the rig's
# own and the phase-0 lamp (1.5 s) and the third (phase 0.236: 1.97 s)
# have their bulbs lit, the second (phase 0.618: 0.74 s) not yet; the same
# picture on 1 and 3 threads.
run --rig "$out/lamp/lamp_ske.json" --crowd 4 --clip nod --time 1.5 --threads 1 --screenshot "$out/lamps-1.png"
run --rig "$out/lamp/lamp_ske.json" --crowd 4 --clip nod --time 1.5 --threads 3 --screenshot "$out/lamps-3.png"
lit=$(convert "$out/lamps-1.png" -fuzz 4% -fill white -opaque "#FFF7C4" -fill black +opaque white \
    -crop 2x2@ +repage -format '%[fx:maxima] ' info:)
[[ "$lit" == "1 1 0 1 " ]] && cmp -s "$out/lamps-1.png" "$out/lamps-3.png" &&
    pass "a crowd of lamps lights each bulb at its own phase, alike on 1 and 3 threads" ||
    fail "a crowd of lamps: lit bulbs by cell '$lit'; $(cmp "$out/lamps-1.png" "$out/lamps-3.png" 2>&1)"
run --rig "$out/lamp/lamp_ske.json" --write-rig "$out/lamp/lamp.json"
[[ "$status" == 0 ]] || fail "the lamp: --write-rig: status $status, $(cat "$out/run.err")"
run --rig "$out/lamp/lamp.json" --clip nod --time 1 --screenshot "$out/lamp-converted.png"
cmp -s "$out/lamp-export.png" "$out/lamp-converted.png" &&
    pass "the lamp converted draws the export's picture, byte for byte" ||
    fail "the lamp converted draws another picture"
run --rig "$out/lamp/lamp_ske.json" --armature desk
[[ "$status" == 1 && "$(cat "$out/run.err")" == "Error: $out/lamp/lamp_ske.json: armature: no armature \"desk\" (there are \"lamp\")" ]] &&
    pass "a wrong armature: $(cat "$out/run.err")" || fail "a wrong armature: status $status, said $(cat "$out/run.err")"
# A key on frame 36 of an export at 25 frames a second lies at 36 / 25 =
# 1.44 s, and --time 1.44 shows it: the bulb lit, as at 1.46 s, not off, as
# at 1.42 s (the float nearest 1.44 lies above the --time's double).
mkdir -p "$out/bulb"
cp "$rigs/dragonbones/lamp_tex."* "$out/bulb/"
cat >"$out/bulb/lamp_ske.json" <<'JSON'
{"name": "lamp", "version": "5.5", "frameRate": 25,
 "armature": [{"name": "bulb", "bone": [{"name": "root"}],
  "slot": [{"name": "bulb", "parent": "root"}],
  "skin": [{"name": "", "slot": [{"name": "bulb",
   "display": [{"name": "bulb-off"}, {"name": "bulb-on"}]}]}],
  "animation": [{"name": "light", "duration": 50,
   "slot": [{"name": "bulb", "displayFrame": [{"duration": 36}, {"duration": 14, "value": 1}]}]}]}]}
JSON
for time in 1.42 1.44 1.46; do
    run --rig "$out/bulb/lamp_ske.json" --clip light --time "$time" --screenshot "$out/bulb-$time.png"
    [[ "$status" == 0 ]] || fail "the bulb at $time s: status $status, $(cat "$out/run.err")"
done
[[ "$(differing_pixels bulb-1.44 bulb-1.46)" == 0 && "$(differing_pixels bulb-1.42 bulb-1.44)" != 0 ]] &&
    pass "--time 1.44 shows frame 36 of 25 a second, not frame 35" ||
    fail "--time 1.44 differs from 1.46 in $(differing_pixels bulb-1.44 bulb-1.46) pixels, from 1.42 in $(differing_pixels bulb-1.42 bulb-1.44)"

# --- A rig whose image is wrong: one line, status 1 ---------------------------------
mkdir -p "$out/bad-image"
printf 'not a png' >"$out/bad-image/art.png"
printf '{"version": 3, "bones": [{"parent": -1, "x": 0, "y": 0, "angle": 0}], "images": [{"name": "art", "file": "art.png"}], "parts": []}' >"$out/bad-image/rig.json"
run --rig "$out/bad-image/rig.json"
[[ "$status" == 1 && "$(cat "$out/run.err")" == "Error: $out/bad-image/rig.json: images[0].file: art.png: not a PNG file" ]] &&
    pass "a bad image: $(cat "$out/run.err")" || fail "a bad image: status $status, said $(cat "$out/run.err")"

finish
