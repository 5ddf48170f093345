#!/usr/bin/env bash
# The shipped squid is what tools/art/MakeSquid.cpp makes, and the shipped
# DragonBones lamp what tools/art/MakeLamp.cpp makes: the JSON byte for
# byte, the pictures pixel for pixel.
#
#   art.sh OUTPUT-DIR     (the tools come from SKM_MAKE_SQUID and SKM_MAKE_LAMP)
set -euo pipefail

out=$1
rigs="$(dirname "$0")/../../rigs"
rm -rf "$out" && mkdir -p "$out"
"$SKM_MAKE_SQUID" "$out"
failures=0
if cmp -s "$out/squid.json" "$rigs/squid.json"; then
    echo "ok: squid.json is the tool's, byte for byte"
else
    echo "FAIL: squid.json differs from the tool's: $(diff "$out/squid.json" "$rigs/squid.json" | head -n 4)"
    failures=$((failures + 1))
fi
for picture in squid.png squid-glow.png; do
    differ=$(compare -metric AE "$out/$picture" "$rigs/$picture" null: 2>&1 || true)
    if [[ "$differ" == 0 ]]; then
        echo "ok: $picture is the tool's, pixel for pixel"
    else
        echo "FAIL: $picture differs from the tool's in $differ pixels (make art remakes it)"
        failures=$((failures + 1))
    fi
done
mkdir -p "$out/dragonbones"
"$SKM_MAKE_LAMP" "$out/dragonbones"
for file in lamp_ske.json lamp_tex.json; do
    if cmp -s "$out/dragonbones/$file" "$rigs/dragonbones/$file"; then
        echo "ok: dragonbones/$file is the tool's, byte for byte"
    else
        echo "FAIL: dragonbones/$file differs from the tool's (make art remakes it)"
        failures=$((failures + 1))
    fi
done
differ=$(compare -metric AE "$out/dragonbones/lamp_tex.png" "$rigs/dragonbones/lamp_tex.png" null: 2>&1 || true)
if [[ "$differ" == 0 ]]; then
    echo "ok: dragonbones/lamp_tex.png is the tool's, pixel for pixel"
else
    echo "FAIL: dragonbones/lamp_tex.png differs from the tool's in $differ pixels"
    failures=$((failures + 1))
fi
exit $((failures > 0))
