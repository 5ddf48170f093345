#!/usr/bin/env bash
# The squid's and the DragonBones lamp's exports drawn by three.js (its
# GLTFLoader and AnimationMixer) in headless Chromium, against the program's
# own --screenshot of the same view:
# at rest and partway through each clip, the pictures cover the same pixels,
# overlapping by 0.98 or more (the program's drawn with --show textures, as
# three.js draws no skeleton).
# Without Chromium or the npm packages (installed by `make test` with npm ci
# in tools/gltf-render) it fails and says so.
#
#   three.sh OUTPUT-DIR     (the program comes from SKM_APP)
set -euo pipefail

out=$1
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../../.."
tools="$root/tools/gltf-render"
rm -rf "$out" && mkdir -p "$out"

if ! command -v node >/dev/null; then
    echo "FAIL: Node.js is not installed (Debian's nodejs; make test-deps installs it)"
    exit 1
fi
if [[ ! -d "$tools/node_modules/three" || ! -d "$tools/node_modules/playwright-core" ]]; then
    echo "FAIL: three.js is not installed: run 'make test', or 'npm ci' in tools/gltf-render"
    exit 1
fi
if ! command -v chromium >/dev/null && [[ -z "${CHROMIUM:-}" ]]; then
    echo "FAIL: Chromium is not installed (Debian's chromium; make test-deps installs it)"
    exit 1
fi

failed=0
# RIG VIEW MOMENT...: each moment "" (the rest pose) or "CLIP SECONDS".
compare() {
    local rig=$1 view=$2 glb
    shift 2
    glb="$out/$(basename "$rig" .json).glb"
    "$SKM_APP" --rig "$root/$rig" --export-gltf "$glb" >/dev/null
    for moment in "$@"; do
        set -- $moment
        local name
        name=$(basename "$rig" .json)-${1:-rest}${2:+-$2}
        local shot=(--rig "$root/$rig" --show textures --view "$view" --screenshot "$out/$name-ours.png")
        [[ $# == 2 ]] && shot+=(--clip "$1" --time "$2")
        env -u DISPLAY -u WAYLAND_DISPLAY "$SKM_APP" "${shot[@]}"
        if ! node "$tools/render.js" "$glb" "$view" 800x600 "$out/$name-three.png" "$@"; then
            echo "FAIL: $name: three.js did not draw the export"
            failed=1
            continue
        fi
        local said
        if said=$(node "$tools/compare.js" "$out/$name-ours.png" "$out/$name-three.png" 0.02); then
            echo "PASS: $name: $said"
        else
            echo "FAIL: $name: $said, below 0.98"
            failed=1
        fi
    done
}
compare rigs/squid.json 0,0,20 "" "swim 0.7" "curl 0.4" "curl 1.3"
# The lamp's arm is set by its constraint: at rest and through its clips as
# the program solves it.
compare rigs/dragonbones/lamp_ske.json 24,12,6 "" "nod 0.6" "nod 1.5" "sway 0.3" "sway 0.8"
exit $failed
