#!/usr/bin/env bash
# Rigs whose numbers are each a float but whose poses are not, as a rig
# downloaded from anywhere may be: refused at load with the path of what
# overflows, whether a picture, a recording or a crowd was asked for; and a
# pose that is finite but reaches far off draws what is in view, all of it
# under a limit on memory that a line handed to SDL unclipped would pass.
#
#   overflow.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
source "$(dirname "$0")/../../support/xsession.sh"
rigs="$out/rigs"
mkdir -p "$rigs"

# Runs the demo with "$@" with no display, in 4 GB of address space (the
# program and SDL take about 2.5 GB of it without drawing anything).
run() {
    status=0
    (ulimit -v 4000000 && exec env -u DISPLAY -u WAYLAND_DISPLAY timeout "$patience" "$app" "$@") \
        >"$out/run.out" 2>"$out/run.err" || status=$?
}

# A root scaled 3e38 along x puts its child's joint, 2 units along, past a
# float at rest (and the arm's own scale would take its child further).
cat >"$rigs/scaled.json" <<'RIG'
{"bones": [{"name": "root", "parent": -1, "x": 0, "y": 0, "angle": 0, "scaleX": 3e38},
           {"name": "arm", "parent": 0, "x": 2, "y": 0, "angle": 0, "scaleX": 3e38},
           {"name": "hand", "parent": 1, "x": 2, "y": 0, "angle": 0}],
 "vertices": [{"x": 2, "y": 1, "influences": [{"bone": 1, "weight": 1}]}],
 "animations": [{"name": "wave", "duration": 1, "loop": true,
                 "bones": {"hand": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 1}]}}}]}
RIG
# A curve's handle of 1e38 on a translate key: the arm's offset overshoots
# past a float between the keys.
cat >"$rigs/flung.json" <<'RIG'
{"bones": [{"name": "root", "parent": -1, "x": 0, "y": 0, "angle": 0},
           {"name": "arm", "parent": 0, "x": 2, "y": 0, "angle": 0}],
 "vertices": [{"x": 2, "y": 1, "influences": [{"bone": 1, "weight": 1}]}],
 "animations": [{"name": "fling", "duration": 1, "bones": {"arm": {"translate": [
   {"time": 0, "x": 0, "y": 0, "curve": [0.5, 1e38, 0.5, 1]}, {"time": 1, "x": 10, "y": 10}]}}}]}
RIG
scaled="bones[1]: the rest pose puts the bone arm beyond a float's range (about 3.4e38): its offsets and scales, multiplied down from the root, overflow"
flung="animations[0]: at 0.233333 s the clip puts the bone arm (bones[1]) beyond a float's range (about 3.4e38): its keys, curves and scales overflow"

while IFS='|' read -r rig clip reason; do
    reason=${!reason}
    for mode in screenshot record crowd; do
        rm -f "$out/picture.png" "$out/clip.webp"
        case $mode in
            screenshot) run --rig "$rigs/$rig" --screenshot "$out/picture.png" ;;
            record) run --rig "$rigs/$rig" --clip "$clip" --record "$out/clip.webp" ;;
            crowd) run --rig "$rigs/$rig" --crowd 9 --screenshot "$out/picture.png" ;;
        esac
        [[ "$status" == 1 && "$(cat "$out/run.err")" == "Error: $rigs/$rig: $reason" && ! -s "$out/run.out" &&
            ! -e "$out/picture.png" && ! -e "$out/clip.webp" ]] &&
            pass "$rig, $mode: refused, $(cat "$out/run.err")" ||
            fail "$rig, $mode: status $status, said $(head -c 300 "$out/run.err")"
    done
done <<'CASES'
scaled.json|wave|scaled
flung.json|fling|flung
CASES

# A bone a million units long, seen from 100 000 pixels a unit: its line
# runs 1.4e11 pixels, and the part in view is drawn.
cat >"$rigs/long.json" <<'RIG'
{"bones": [{"name": "root", "parent": -1, "x": 0, "y": 0, "angle": 0},
           {"name": "far", "parent": 0, "x": 1000000, "y": 1000000, "angle": 0}],
 "vertices": [],
 "animations": [{"name": "still", "duration": 1, "loop": true,
                 "bones": {"far": {"rotate": [{"time": 0, "angle": 0}]}}}]}
RIG
run --rig "$rigs/long.json" --view 0,0,100000 --screenshot "$out/long.png"
[[ "$status" == 0 && ! -s "$out/run.err" && "$(pixel long 500 200)" == FFFFFF &&
    "$(pixel long 600 100)" == FFFFFF ]] &&
    pass "a line 1.4e11 pixels long: its part in view drawn" ||
    fail "a line 1.4e11 pixels long: status $status, $(head -c 300 "$out/run.err"), pixel $(pixel long 500 200)"
run --rig "$rigs/long.json" --clip still --view 0,0,100000 --fps 4 --record "$out/long.gif"
[[ "$status" == 0 && ! -s "$out/run.err" ]] &&
    convert "$out/long.gif[0]" "$out/long-frame.png" && [[ "$(pixel long-frame 500 200)" == FFFFFF ]] &&
    pass "a line 1.4e11 pixels long, recorded: its part in view drawn" ||
    fail "a line 1.4e11 pixels long, recorded: status $status, $(head -c 300 "$out/run.err")"
run --rig "$rigs/long.json" --crowd 4 --view 0,0,0.0001 --screenshot "$out/long-crowd.png"
[[ "$status" == 0 && ! -s "$out/run.err" ]] && pass "a crowd of long bones: drawn" ||
    fail "a crowd of long bones: status $status, $(head -c 300 "$out/run.err")"

# A scale key of 3e38 for a hundredth of a second, between the moments the
# loader poses: the picture of that moment draws what is finite, and says
# what it left out.
cat >"$rigs/spike.json" <<'RIG'
{"bones": [{"name": "root", "parent": -1, "x": 0, "y": 0, "angle": 0},
           {"name": "arm", "parent": 0, "x": 2, "y": 0, "angle": 0},
           {"name": "hand", "parent": 1, "x": 2, "y": 0, "angle": 0}],
 "vertices": [{"x": 4, "y": 1, "influences": [{"bone": 2, "weight": 1}]}],
 "animations": [{"name": "spike", "duration": 1, "bones": {"arm": {"scale": [
   {"time": 0.5, "x": 1, "y": 1}, {"time": 0.51, "x": 3e38, "y": 1}, {"time": 0.52, "x": 1, "y": 1}]}}}]}
RIG
said='^Warning: [0-9]+ lines, squares and triangles were not drawn: the pose put a point of each at an infinity or a NaN$'
run --rig "$rigs/spike.json" --clip spike --time 0.51 --screenshot "$out/spike.png"
[[ "$status" == 0 && "$(cat "$out/run.err")" =~ $said &&
    "$(convert "$out/spike.png" -format '%[fx:maxima]' info:)" == 1 ]] &&
    pass "a pose past a float between the loader's moments: $(cat "$out/run.err")" ||
    fail "a pose past a float between the loader's moments: status $status, said $(head -c 300 "$out/run.err")"
run --rig "$rigs/spike.json" --clip spike --time 0.4 --screenshot "$out/spike-before.png"
[[ "$status" == 0 && ! -s "$out/run.err" ]] && pass "the same rig at another moment: nothing to say" ||
    fail "the same rig at another moment: status $status, said $(head -c 300 "$out/run.err")"

# Finite, but out where a float keeps no fraction of a unit: loaded, with a
# warning, since it may draw nothing.
cat >"$rigs/far.json" <<'RIG'
{"bones": [{"name": "root", "parent": -1, "x": 1e20, "y": 0, "angle": 0},
           {"name": "tip", "parent": 0, "x": 1, "y": 0, "angle": 0}],
 "vertices": [{"x": 1e20, "y": 1, "influences": [{"bone": 0, "weight": 1}]}]}
RIG
run --rig "$rigs/far.json" --screenshot "$out/far.png"
warning="Warning: $rigs/far.json: the rig's poses reach 1e+20 units from the origin, past 1e+07, where a float keeps no fraction of a unit; it may be drawn as a speck, or not at all"
[[ "$status" == 0 && "$(cat "$out/run.err")" == "$warning" && -s "$out/far.png" ]] &&
    pass "a rig out past a float's units: $(cat "$out/run.err")" ||
    fail "a rig out past a float's units: status $status, said $(head -c 300 "$out/run.err")"

finish
