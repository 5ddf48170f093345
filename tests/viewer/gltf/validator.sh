#!/usr/bin/env bash
# Every shipped rig, the DragonBones lamp through its import, a rig that
# keys every kind of curve and part and one of two constraints with keyed
# mixes, exported by the real program as .glb and as .gltf, and checked by
# the Khronos glTF-Validator: no error and no warning. Without Node.js or
# the validator (installed by `make test` with npm ci in
# tools/gltf-validator) it fails and says so.
#
#   validator.sh OUTPUT-DIR     (the program comes from SKM_APP)
set -euo pipefail

out=$1
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../../.."
validate="$root/tools/gltf-validator/validate.js"
rm -rf "$out" && mkdir -p "$out"

if ! command -v node >/dev/null; then
    echo "FAIL: Node.js is not installed (Debian's nodejs; make test-deps installs it)"
    exit 1
fi
if [[ ! -d "$root/tools/gltf-validator/node_modules/gltf-validator" ]]; then
    echo "FAIL: the glTF-Validator is not installed: run 'make test', or 'npm ci' in tools/gltf-validator"
    exit 1
fi

# The rig that keys everything reads its pictures from beside it.
cp "$here/keyed.json" "$root/rigs/squid.png" "$root/rigs/squid-glow.png" "$out/"

failed=0
files=()
for rig in "$root"/rigs/*.json "$root/rigs/dragonbones/lamp_ske.json" "$out/keyed.json" \
    "$here/constrained.json"; do
    name=$(basename "$rig" .json)
    for form in glb gltf; do
        file="$out/$name.$form"
        if ! "$SKM_APP" --rig "$rig" --export-gltf "$file" >"$out/$name.$form.out" 2>"$out/$name.$form.err"; then
            echo "FAIL: --rig $rig --export-gltf $file: status $?: $(cat "$out/$name.$form.err")"
            failed=1
            continue
        fi
        files+=("$file")
    done
done
# The built-in rig, with no --rig.
"$SKM_APP" --export-gltf "$out/built-in.glb" >/dev/null && files+=("$out/built-in.glb") ||
    { echo "FAIL: --export-gltf built-in.glb"; failed=1; }

status=0
node "$validate" "${files[@]}" || status=$?
if [[ $status != 0 ]]; then
    echo "FAIL: the validator found errors or warnings (status $status)"
    failed=1
fi
[[ $failed == 0 ]] && echo "PASS: ${#files[@]} exports, 0 errors and 0 warnings"
exit $failed
