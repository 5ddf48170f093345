#!/usr/bin/env bash
# A rig made from a picture alone: --rig-from-image with --write-rig writes a
# rig file that loads and draws as the rig made in place did, bound to its
# one bone; bad pictures and clashing options are refused with one line and
# nothing written.
#
#   rig_from_image.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
source "$(dirname "$0")/../../support/xsession.sh"
rigs="$(dirname "$0")/../../../rigs"

run() {
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY timeout "$patience" "$app" "$@" >"$out/run.out" \
        2>"$out/run.err" || status=$?
}

# --- The project's own pictures, rigged, written, read back and drawn -------------
for picture in "$rigs/squid.png" "$rigs/dragonbones/lamp_tex.png"; do
    name=$(basename "$picture" .png)
    mkdir -p "$out/$name"
    cp "$picture" "$out/$name/"
    rm -f "$out/$name/rig.json"
    run --rig-from-image "$out/$name/$name.png" --write-rig "$out/$name/rig.json"
    [[ "$status" == 0 && ! -s "$out/run.out" && ! -s "$out/run.err" && -s "$out/$name/rig.json" ]] &&
        pass "$name: rigged from its picture, silently" ||
        fail "$name: status $status, said $(cat "$out/run.err")"
    vertices=$(grep -c '"u":' "$out/$name/rig.json" || true)
    bound=$(grep -c '"influences":\[{"bone":0,"weight":1.0}\]' "$out/$name/rig.json" || true)
    [[ "$vertices" -gt 20 && "$bound" == "$vertices" && "$(grep -c '"parent"' "$out/$name/rig.json")" == 1 ]] &&
        pass "$name: one bone, $vertices vertices, each bound to it with weight 1" ||
        fail "$name: $vertices vertices, $bound of them bound to bone 0 alone"

    run --rig "$out/$name/rig.json" --screenshot "$out/$name-loaded.png"
    [[ "$status" == 0 ]] || fail "$name: the rig written does not draw: status $status, $(cat "$out/run.err")"
    run --rig-from-image "$out/$name/$name.png" --screenshot "$out/$name-made.png"
    [[ "$status" == 0 ]] || fail "$name: the rig made does not draw: status $status, $(cat "$out/run.err")"
    colours=$(convert "$out/$name-loaded.png" -format '%k' info:)
    [[ "$(differing_pixels "$name-loaded" "$name-made")" == 0 && "$colours" -gt 100 ]] &&
        pass "$name: the rig read back draws as the rig made ($colours colours of the picture)" ||
        fail "$name: read back, $(differing_pixels "$name-loaded" "$name-made") pixels differ; $colours colours"

    run --rig "$out/$name/rig.json" --pose root=0.5 --view fit --screenshot "$out/$name-posed.png"
    [[ "$status" == 0 && "$(differing_pixels "$name-loaded" "$name-posed")" -gt 1000 ]] &&
        pass "$name: the picture turns with its bone" ||
        fail "$name: posed, status $status, $(differing_pixels "$name-loaded" "$name-posed") pixels changed"
done

# --- Bad pictures: one line, status 1, nothing written -----------------------------
convert -size 40x30 xc:none "PNG32:$out/clear.png"
convert -size 40x30 xc:red "PNG32:$out/full.png"
printf 'not a png' >"$out/text.png"
while IFS='|' read -r picture message; do
    rm -f "$out/bad.json"
    run --rig-from-image "$out/$picture" --write-rig "$out/bad.json"
    [[ "$status" == 1 && "$(cat "$out/run.err")" == "Error: $out/$picture: $message" && ! -e "$out/bad.json" ]] &&
        pass "$picture: $message" || fail "$picture: status $status, said $(cat "$out/run.err")"
done <<'CASES'
clear.png|no pixel has an alpha of 0.5 or more
full.png|every pixel has an alpha of 0.5 or more, so there is no outline to follow
text.png|not a PNG file
missing.png|No such file or directory
CASES

# --- Options that cannot go with it: one line, the hint, status 2 -------------------
cp "$out/squid/squid.png" "$out/keep.png"
while IFS='|' read -r args message; do
    read -ra words <<<"${args//@out@/$out}"
    run "${words[@]}"
    message=${message//@out@/$out}
    expected=$(printf 'skinned-mesh: %s\nTry '"'"'skinned-mesh --help'"'"' for more information.' "$message")
    [[ "$status" == 2 && "$(cat "$out/run.err")" == "$expected" ]] && cmp -s "$out/keep.png" "$out/squid/squid.png" &&
        pass "'$args': $message" || fail "'$args': status $status, said: $(cat "$out/run.err")"
done <<'CASES'
--rig-from-image @out@/squid/squid.png --rig tree.json|--rig-from-image makes the rig from a picture, so it does not take --rig
--rig-from-image @out@/squid/squid.png --write-rig @out@/squid/squid.png|--write-rig @out@/squid/squid.png: that is the rig's image @out@/squid/squid.png, which the rig written would replace
--rig-from-image @out@/squid/squid.png --screenshot @out@/squid/squid.png|--screenshot @out@/squid/squid.png: that is the rig's image @out@/squid/squid.png, which the picture would replace
CASES

finish
