#!/usr/bin/env bash
# `--edit FILE --script EDITS.jsonl` as a user runs it, without a display:
# a rig made from nothing by a script, the same bytes when made again, the
# rig written elsewhere with --write-rig, and the statuses and one-line
# messages of a bad script, a missing one and bad usage, nothing saved.
#
#   edit_script.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
source "$(dirname "$0")/../../support/xsession.sh"
rm -rf "$out/made" && mkdir -p "$out/made"
cd "$out/made"

run() {
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY timeout "$patience" "$app" "$@" >run.out 2>run.err ||
        status=$?
}

cat >arm.jsonl <<'SCRIPT'
{"op":"addBone","parent":0,"name":"upper","x":0,"y":0,"angle":0.5,"length":2}
{"op":"addBone","parent":1,"name":"lower","x":2,"y":0,"angle":-0.25,"length":1.5}
{"op":"addClip","name":"wave","duration":1,"loop":true,"frameRate":24}
{"op":"keyBones","clip":0,"time":0,"every":true,"pose":[{"bone":2,"angle":-0.25,"x":2,"y":0,"scaleX":1,"scaleY":1}]}
{"op":"keyBones","clip":0,"time":0.5,"every":false,"pose":[{"bone":2,"angle":0.75,"x":2,"y":0,"scaleX":1,"scaleY":1}]}
{"op":"setKeyCurve","clip":0,"bone":2,"channel":"rotate","time":0,"curve":[0.42,0,0.58,1]}
{"op":"moveKeys","clip":0,"keys":[{"bone":2,"channel":"rotate","time":0.5}],"delta":0.03,"snap":true}
SCRIPT

# --- A rig made from nothing, twice: the same bytes ---------------------------------
run --edit one.json --script arm.jsonl
[[ "$status" == 0 && ! -s run.out && ! -s run.err && -s one.json ]] &&
    pass "a new rig made by a script, saved, nothing said" ||
    fail "a new rig: status $status, said $(cat run.out run.err)"
run --edit two.json --script arm.jsonl
cmp -s one.json two.json && pass "the same script makes the same file, byte for byte" ||
    fail "the same script made two files: $(diff one.json two.json | head -5)"
grep -q '"frameRate":24.0' one.json && grep -q '"curve":\[0.42,0.0,0.58,1.0\]' one.json &&
    pass "the clip's frame rate and the Bezier are in the file" ||
    fail "the file lacks the clip's frame rate or curve: $(cat one.json)"
# It loads back, and plays.
run --rig one.json --clip wave --time 0.25 --screenshot wave.png
[[ "$status" == 0 && -s wave.png ]] && pass "the rig made loads and draws its clip" ||
    fail "the rig made: status $status, said $(cat run.err)"

# --- --write-rig OUT: FILE left as it was --------------------------------------------
run --edit fresh.json --script arm.jsonl --write-rig again.json
[[ "$status" == 0 && ! -e fresh.json ]] && cmp -s again.json one.json &&
    pass "--write-rig writes the edited rig elsewhere, FILE not made" ||
    fail "--write-rig: status $status, said $(cat run.err)"
cp one.json kept.json
printf '%s\n' '{"op":"renameClip","clip":0,"name":"hello"}' >rename.jsonl
run --edit kept.json --script rename.jsonl --write-rig renamed.json
[[ "$status" == 0 ]] && cmp -s kept.json one.json && grep -q '"name":"hello"' renamed.json &&
    pass "--write-rig leaves an existing FILE as it was" ||
    fail "--write-rig over an existing FILE: status $status, said $(cat run.err)"

# --- Bad scripts: one line naming the line, status 1, nothing saved ------------------
while IFS='|' read -r script message; do
    printf '%b' "$script" >bad.jsonl
    cp one.json target.json
    run --edit target.json --script bad.jsonl
    [[ "$status" == 1 && "$(cat run.err)" == "Error: $message" && ! -s run.out ]] &&
        cmp -s target.json one.json && pass "bad script: $message" ||
        fail "bad script '$script': status $status, said $(cat run.err)"
done <<'CASES'
{"op":"deleteClip","clip":0}\n{"op":"renameClip","clip":0}\n|bad.jsonl:2: name: missing
\n{"op":"renameBone","bone":9,"name":"x"}\n|bad.jsonl:2: bones[9]: no such bone; the rig has 3
{"op":"deleteClip","clip":0}\n{"op":"deleteClip","clip":0}\n|bad.jsonl:2: animations[0]: no such clip; the rig has 0
{"op":"wave"|bad.jsonl:1: column 13: not JSON: syntax error while parsing object - unexpected end of input; expected '}'
CASES
run --edit target.json --script none.jsonl
[[ "$status" == 1 && "$(cat run.err)" == "Error: none.jsonl: cannot open it: No such file or directory" ]] &&
    pass "a missing script: status 1" || fail "a missing script: status $status, said $(cat run.err)"

# --- --write-rig OUT over a file the rig is read from: refused, every byte kept ---------
src=$(cd "$(dirname "$0")/../../.." && pwd)
mkdir -p squid lamp
cp "$src"/rigs/squid.json "$src"/rigs/squid.png "$src"/rigs/squid-glow.png squid/
cp "$src"/rigs/dragonbones/lamp_ske.json "$src"/rigs/dragonbones/lamp_tex.json \
    "$src"/rigs/dragonbones/lamp_tex.png lamp/
cp rename.jsonl kept.jsonl
run --edit kept.json --script kept.jsonl --write-rig kept.jsonl
[[ "$status" == 2 && "$(head -n 1 run.err)" == "skinned-mesh: --write-rig kept.jsonl: that is the edit script, which the rig written would replace" ]] &&
    cmp -s kept.jsonl rename.jsonl && pass "--write-rig over the script: status 2, the script kept" ||
    fail "--write-rig over the script: status $status, said $(cat run.err)"
printf '%s\n' '{"op":"addBone","parent":0,"name":"extra","x":0,"y":0,"angle":0,"length":1}' >bone.jsonl
while IFS='|' read -r opened over message; do
    cp "$over" was.bytes
    run --edit "$opened" --script bone.jsonl --write-rig "$over"
    [[ "$status" == 1 && "$(cat run.err)" == "Error: $over: that is the rig's $message, which the rig written would replace" ]] &&
        cmp -s "$over" was.bytes && pass "--write-rig over the rig's $message: status 1, kept" ||
        fail "--write-rig $over: status $status, said $(cat run.err)"
done <<'CASES'
squid/squid.json|squid/squid.png|image squid/squid.png
squid/squid.json|squid/squid-glow.png|image squid/squid-glow.png
lamp/lamp_ske.json|lamp/lamp_tex.json|atlas lamp/lamp_tex.json
CASES
# An export's armature, as --rig takes it: a wrong one is refused.
run --edit lamp/lamp_ske.json --armature nope --script bone.jsonl --write-rig lamp.json
[[ "$status" == 1 && "$(cat run.err)" == 'Error: lamp/lamp_ske.json: armature: no armature "nope" (there are "lamp")' && ! -e lamp.json ]] &&
    pass "--armature with --edit: a wrong one refused" ||
    fail "--armature nope with --edit: status $status, said $(cat run.err)"

# --- The document's first example, on the new rig its command starts ---------------
awk '/^```json/ { inside = 1; next } /^```/ { if (inside) exit } inside' \
    "$src/docs/edit-script.md" >doc-example.jsonl
run --edit doc-arm.json --script doc-example.jsonl
[[ "$status" == 0 && -s doc-example.jsonl ]] && run --rig doc-arm.json --clip wave --time 0.5 --screenshot doc-arm.png &&
    [[ "$status" == 0 && -s doc-arm.png ]] &&
    pass "docs/edit-script.md's first example makes a rig that plays its clip" ||
    fail "docs/edit-script.md's first example: status $status, said $(cat run.err)"

# --- Bad usage: status 2 --------------------------------------------------------------
run --script arm.jsonl
[[ "$status" == 2 && "$(head -n 1 run.err)" == "skinned-mesh: --script applies its edits to the rig --edit opens, so it needs --edit" ]] &&
    pass "--script without --edit: status 2" ||
    fail "--script without --edit: status $status, said $(cat run.err)"

finish
