#!/usr/bin/env bash
# A clip's frames as a sprite sheet with its atlas, and as a numbered PNG
# sequence, as a user meets them: each frame the picture of its time, the
# same bytes every time, the options' answers and bounds; and --show, which
# leaves the viewer's marks out of such pictures.
#
#   sheets.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
source "$(dirname "$0")/../../support/xsession.sh"
rigs="$(dirname "$0")/../../../rigs"

# Runs the demo with "$@" (no display at all), keeping status and streams.
run() {
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY timeout "$patience" "$app" "$@" >"$out/run.out" \
        2>"$out/run.err" || status=$?
}
# A value of the atlas, by a jq-like path of keys.
atlas() { # FILE KEY...
    python3 -c 'import json, sys
v = json.load(open(sys.argv[1]))
for k in sys.argv[2:]:
    v = v[int(k)] if isinstance(v, list) else v[k]
print(json.dumps(v) if isinstance(v, (dict, list)) else v)' "$@"
}

# A rig of its own whose picture is named as a frame would be, to be kept
# from being written over.
mkdir -p "$out/own"
sed 's/"squid.png"/"frame-0000.png"/' "$rigs/squid.json" >"$out/own/rig.json"
cp "$rigs/squid.png" "$out/own/frame-0000.png"
cp "$rigs/squid-glow.png" "$out/own/"

# --- Bad requests: one line, the hint, status 2 ------------------------------------
while IFS='|' read -r args message; do
    read -ra words <<<"${args//@rigs@/$rigs}"
    words=("${words[@]//@out@/$out}")
    run "${words[@]}"
    expected=$(printf 'skinned-mesh: %s\nTry '"'"'skinned-mesh --help'"'"' for more information.' "${message//@out@/$out}")
    [[ "$status" == 2 && "$(cat "$out/run.err")" == "$expected" && ! -s "$out/run.out" ]] &&
        pass "'$args': $message" || fail "'$args': status $status, said: $(cat "$out/run.err")"
done <<'CASES'
--sheet a.png|--sheet records a clip, so it needs --clip
--frames f|--frames records a clip, so it needs --clip
--rig @rigs@/strip.json --clip bend --sheet a.gif|--sheet a.gif: a sprite sheet is a PNG file, and its name ends in .png
--rig @rigs@/strip.json --clip bend --sheet a.png --record a.gif|--sheet and --record each record the clip; give one
--rig @rigs@/strip.json --clip bend --frames f --sheet a.png|--frames and --sheet each record the clip; give one
--rig @rigs@/strip.json --clip bend --frames f --screenshot a.png|--frames and --screenshot each draw without a window; give one
--rig @rigs@/strip.json --clip bend --size 4096x4096 --fps 30 --seconds 1 --sheet a.png|--sheet a.png: 30 frames of 4096 x 4096 make a sheet past 16384 pixels a side: at most 16 frames at that size (--seconds 0.5 at 30 fps)
--rig @rigs@/strip.json --clip bend --size 800x600 --fps 100 --seconds 6 --sheet a.png|--sheet a.png: 600 frames of 800 x 600 make a sheet past 16384 pixels a side: at most 540 frames at that size (--seconds 5.4 at 100 fps)
--rig @out@/own/rig.json --clip swim --sheet @out@/own/rig.png|--sheet @out@/own/rig.png: its atlas @out@/own/rig.json is the rig file, which the atlas would replace
--show wings|--show wings: 'wings' is not a layer (they are textures, bones, vertices, edges, weights, names and bind)
--show bones,,edges|--show bones,,edges: '' is not a layer (they are textures, bones, vertices, edges, weights, names and bind)
--show bones,vertices,bones|--show bones,vertices,bones: 'bones' is named twice
--write-rig a.json --show bones|--write-rig writes the rig file and ends, so it does not take --show
--rig @out@/own/rig.json --clip swim --frames @out@/own|--frames @out@/own/frame-0000.png: that is the rig's image @out@/own/frame-0000.png, which the picture would replace
CASES
cmp -s "$rigs/squid.png" "$out/own/frame-0000.png" && pass "the rig's own picture is as it was" ||
    fail "the rig's picture named as a frame was written over"

# --- What is drawn: --show LAYERS, each named and no other -------------------------
# The squid shows its pictures and bones at first, the built-in rig its
# bones, vertices and edges: naming those is the same picture, byte for byte;
# leaving one out is another.
while IFS='|' read -r rig layers same; do
    args=()
    [[ -n "$rig" ]] && args=(--rig "$rigs/$rig")
    run "${args[@]}" --screenshot "$out/first.png"
    run "${args[@]}" --show "$layers" --screenshot "$out/shown.png"
    [[ "$status" == 0 ]] || fail "--show $layers: status $status, $(cat "$out/run.err")"
    if cmp -s "$out/first.png" "$out/shown.png"; then result=same; else result=different; fi
    [[ "$result" == "$same" ]] && pass "${rig:-built-in} --show $layers: $same from its first picture" ||
        fail "${rig:-built-in} --show $layers: $result from its first picture, not $same"
done <<'CASES'
squid.json|textures,bones|same
squid.json|bones,textures|same
squid.json|textures|different
|bones,vertices,edges|same
|vertices|different
CASES
# The squid's pictures alone: none of the bones' white is left.
run --rig "$rigs/squid.json" --show textures --screenshot "$out/textures.png"
run --rig "$rigs/squid.json" --show bones --screenshot "$out/bones.png"
white=$(convert "$out/bones.png" -fill black +opaque white -format '%[fx:mean*w*h]' info:)
left=$(convert "$out/textures.png" "$out/bones.png" -compose multiply -composite \
    -fill black +opaque white -format '%[fx:mean*w*h]' info:)
[[ "${white%.*}" -gt 100 && "${left%.*}" == 0 ]] &&
    pass "--show textures leaves out the bones' $white white pixels" ||
    fail "--show textures: $left of the bones' $white white pixels left"

# --- A sheet: each frame the picture of its time, its atlas, the same bytes --------
# 40 frames of 160 x 120 (a 4 s loop at 10 fps) lie 5 across and 8 down:
# 800 x 960, the shortest longest side, with no place empty.
clip=(--rig "$rigs/strip.json" --clip bend --fps 10 --size 160x120)
run "${clip[@]}" --sheet "$out/bend.png"
[[ "$status" == 0 && ! -s "$out/run.err" && ! -s "$out/run.out" ]] &&
    pass "--sheet bend.png: status 0, nothing said when standard error is no terminal" ||
    fail "--sheet bend.png: status $status, said $(cat "$out/run.err")"
size=$(identify -format '%wx%h' "$out/bend.png")
[[ "$size" == 800x960 ]] && pass "40 frames of 160 x 120 make a sheet of 800 x 960" ||
    fail "the sheet is $size"
run "${clip[@]}" --sheet "$out/again.png"
cmp -s "$out/bend.png" "$out/again.png" && pass "--sheet again: the same sheet, byte for byte" ||
    fail "--sheet twice gave different sheets"
sed 's/"again\(\.png\)\{0,1\}"/"bend\1"/' "$out/again.json" | cmp -s - "$out/bend.json" &&
    pass "--sheet again: the same atlas, but for its name" || fail "--sheet twice gave different atlases"

frames=$(atlas "$out/bend.json" frames | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
total=$(atlas "$out/bend.json" frames | python3 -c 'import json,sys; print(sum(f["duration"] for f in json.load(sys.stdin).values()))')
[[ "$frames" == 40 && "$total" == 4000 ]] && pass "the atlas: 40 frames lasting 4000 ms in all" ||
    fail "the atlas has $frames frames lasting $total ms"
[[ "$(atlas "$out/bend.json" meta size)" == '{"w": 800, "h": 960}' &&
    "$(atlas "$out/bend.json" meta image)" == bend.png &&
    "$(atlas "$out/bend.json" animations bend 39)" == frame-0039 ]] &&
    pass "the atlas names its sheet, its size and the frames in order" ||
    fail "the atlas's meta: $(atlas "$out/bend.json" meta), animation end $(atlas "$out/bend.json" animations bend 39)"

for frame in 0 13 22 25 39; do
    name=$(printf 'frame-%04d' "$frame")
    x=$(atlas "$out/bend.json" frames "$name" frame x)
    y=$(atlas "$out/bend.json" frames "$name" frame y)
    [[ "$x,$y" == "$((frame % 5 * 160)),$((frame / 5 * 120))" ]] ||
        fail "$name lies at $x,$y in the atlas"
    convert "$out/bend.png" -crop "160x120+$x+$y" +repage "$out/tile.png"
    time=$(awk "BEGIN { print $frame / 10 }")
    run --rig "$rigs/strip.json" --clip bend --size 160x120 --time "$time" --screenshot "$out/at.png"
    changed=$(compare -metric AE "$out/tile.png" "$out/at.png" null: 2>&1 || true)
    [[ "$changed" == 0 ]] && pass "the sheet's $name is --screenshot --time $time, pixel for pixel" ||
        fail "the sheet's $name differs from --time $time in $changed pixels"
done

# --- A PNG sequence: the sheet's frames, one file each ------------------------------
run "${clip[@]}" --frames "$out/seq"
count=$(find "$out/seq" -name 'frame-*.png' | wc -l)
[[ "$status" == 0 && "$count" == 40 && -f "$out/seq/frame-0039.png" ]] &&
    pass "--frames: 40 files, frame-0000.png to frame-0039.png" ||
    fail "--frames: status $status, $count files, said $(cat "$out/run.err")"
for frame in 0 22 39; do
    name=$(printf 'frame-%04d' "$frame")
    convert "$out/bend.png" -crop "160x120+$((frame % 5 * 160))+$((frame / 5 * 120))" +repage "$out/tile.png"
    changed=$(compare -metric AE "$out/seq/$name.png" "$out/tile.png" null: 2>&1 || true)
    [[ "$changed" == 0 ]] && pass "$name.png is the sheet's $name" ||
        fail "$name.png differs from the sheet's in $changed pixels"
done
run "${clip[@]}" --frames "$out/seq-again"
diff -r "$out/seq" "$out/seq-again" >/dev/null && pass "--frames again: the same files, byte for byte" ||
    fail "--frames twice gave different files"

# --- Progress on a terminal, and what cannot be written ------------------------------
status=0
env -u DISPLAY -u WAYLAND_DISPLAY script -qec "$(printf '%q ' "$app" --rig "$rigs/strip.json" \
    --clip bend --fps 100 --seconds 3 --sheet "$out/long.png")" /dev/null >"$out/tty.out" || status=$?
[[ "$status" == 0 ]] && grep -q $'\rRecording .*long.png: frame 300 of 300\r$' "$out/tty.out" &&
    pass "on a terminal a long sheet shows its progress, to the last frame" ||
    fail "progress on a terminal: status $status, $(tr '\r' '|' <"$out/tty.out" | tail -c 200)"
touch "$out/a-file"
while IFS='|' read -r option target reason; do
    run --rig "$rigs/strip.json" --clip bend --fps 2 "$option" "$out/$target"
    [[ "$status" == 1 && "$(cat "$out/run.err")" == "Error: Cannot write the recording: $out/$target: $reason" ]] &&
        pass "$option $target: $reason" || fail "$option $target: status $status, $(cat "$out/run.err")"
done <<'CASES'
--sheet|no-such-folder/bend.png|No such file or directory
--frames|a-file|Not a directory
CASES
[[ ! -e "$out/no-such-folder" ]] && pass "a sheet that cannot be written leaves nothing" ||
    fail "a sheet that could not be written left $(ls "$out/no-such-folder")"

finish
