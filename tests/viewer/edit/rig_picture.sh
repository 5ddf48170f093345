#!/usr/bin/env bash
# The squid's own picture rigged from nothing but the picture by an edit
# script, as a user runs it without a display: bones added, the picture as
# a part, meshed from its outline, weighted from the bones, a stroke of the
# brush, a clip keyed; then the saved rig posed and recorded. The same
# script makes the same rig file, and the rig the same recording, byte for
# byte; a mesh that cannot be made saves nothing.
#
#   rig_picture.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
here=$(cd "$(dirname "$0")" && pwd)
script=$here/squid-picture.jsonl
picture=$here/../../../rigs/squid.png
source "$here/../../support/xsession.sh"
rm -rf "$out/rigged" && mkdir -p "$out/rigged/one" "$out/rigged/two"
cd "$out/rigged"
cp "$picture" one/squid.png
cp "$picture" two/squid.png

run() {
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY timeout "$patience" "$app" "$@" >run.out 2>run.err ||
        status=$?
}

# --- The picture rigged by the script, twice: the same bytes --------------------------
run --edit one/squid-rig.json --script "$script"
[[ "$status" == 0 && ! -s run.out && ! -s run.err && -s one/squid-rig.json ]] &&
    pass "the squid's picture rigged by a script, saved, nothing said" ||
    fail "rigging the picture: status $status, said $(cat run.out run.err)"
run --edit two/squid-rig.json --script "$script"
cmp -s one/squid-rig.json two/squid-rig.json &&
    pass "the same script rigs the picture into the same file, byte for byte" ||
    fail "the same script made two files: $(diff one/squid-rig.json two/squid-rig.json | head -5)"
# A mesh, not the quad the picture came as, and its vertices weighted
# across the bones rather than bound whole to the root.
vertices=$(grep -o '"u":' one/squid-rig.json | wc -l)
weighted=$(grep -o '"influences":' one/squid-rig.json | wc -l)
tentacle=$(grep -o '{"bone":4,"weight":[0-9.]*}' one/squid-rig.json | wc -l)
[[ "$vertices" -gt 100 && "$weighted" == "$vertices" && "$tentacle" -gt 10 ]] &&
    pass "the part is a mesh of $vertices vertices, $tentacle of them weighted to the tentacle's tip" ||
    fail "the part has $vertices vertices, $tentacle weighted to the tentacle's tip"

# --- The rig made, posed and recorded ----------------------------------------------------
run --rig one/squid-rig.json --size 320x320 --screenshot rest.png
[[ "$status" == 0 && -s rest.png ]] || fail "the rig at rest: status $status, said $(cat run.err)"
run --rig one/squid-rig.json --pose tentacle-1=-1.0 --pose tentacle-2=-0.8 --size 320x320 \
    --screenshot posed.png
[[ "$status" == 0 && -s posed.png ]] && ! cmp -s rest.png posed.png &&
    pass "the rig made is posed by its bones' names, the picture bending with them" ||
    fail "posing the rig made: status $status, said $(cat run.err)"
run --rig one/squid-rig.json --clip swim --record one.gif --size 160x160 --fps 10
[[ "$status" == 0 && -s one.gif ]] || fail "recording the rig made: status $status, $(cat run.err)"
run --rig two/squid-rig.json --clip swim --record two.gif --size 160x160 --fps 10
[[ "$status" == 0 ]] && cmp -s one.gif two.gif &&
    pass "the clip keyed by the script records, the same bytes from either rig" ||
    fail "the recordings differ, or failed: status $status, $(cat run.err)"

# --- A mesh that cannot be made: one line, status 1, nothing saved -----------------------
mkdir -p bad && cp "$picture" bad/squid.png
sed 's/"threshold":0.5/"threshold":0/' "$script" >bad.jsonl
run --edit bad/squid-rig.json --script bad.jsonl
[[ "$status" == 1 && ! -e bad/squid-rig.json ]] &&
    grep -qx 'Error: bad.jsonl:6: parts\[0\]: the alpha threshold 0 is not in (0, 1\]' run.err &&
    pass "a threshold out of range names its line and part, saves nothing" ||
    fail "a bad threshold: status $status, said $(cat run.err)"
sed 's/"bones":\[1,2,3,4\]/"bones":[1,9]/' "$script" >nobone.jsonl
run --edit bad/squid-rig.json --script nobone.jsonl
[[ "$status" == 1 && ! -e bad/squid-rig.json ]] &&
    grep -qx 'Error: nobone.jsonl:7: bones\[1\]: 9 names no bone; the rig has 5' run.err &&
    pass "weights from a bone that is not there: its line, nothing saved" ||
    fail "a missing bone: status $status, said $(cat run.err)"
finish
