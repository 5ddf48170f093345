#!/usr/bin/env bash
# The shipped squid is what tools/art/MakeSquid.cpp makes: the rig file byte
# for byte, the pictures pixel for pixel.
#
#   art.sh OUTPUT-DIR     (the tool comes from SKM_MAKE_SQUID)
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
exit $((failures > 0))
