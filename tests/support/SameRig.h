/*
 * Compares two rigs section by section, from bones through vertices, triangles, clips and
 * constraints to images and parts, and returns a short text naming the first mismatch. Each list
 * has its length compared before its elements, so a missing element is reported as a count and no
 * index runs past the shorter list. Clips are left to SameClips, and the floats compared one by
 * one here go through SameFloatBits. Since the first mismatch ends the walk, later sections may
 * differ as well.
 */
#pragma once

#include <string>

#include "skm/rig/Rig.h"
#include "tests/support/SameClips.h"

namespace skm {

// What tells two rigs apart, every field to the last bit of every float, or
// empty when nothing does: the first field that differs, for a message.
// With `pixels` false, the images' sizes and pixels are left out: a rig
// loaded with its images undecoded against one loaded with them.
inline std::string RigDifference(const Rig& a, const Rig& b, bool pixels = true) {
    // Appended piece by piece: GCC 12 at -O3 takes "[" + a temporary for an
    // overlapping copy.
    const auto n = [](std::size_t i) {
        // Gives the zero-based index in brackets: n(3) is "[3]", so a mismatch in the fourth bone
        // reads "bones[3]".
        std::string index = "[";
        index += std::to_string(i);
        index += ']';
        return index;
    };
    if (a.bones.size() != b.bones.size()) return "the bone count";
    for (std::size_t i = 0; i < a.bones.size(); ++i) {
        const BoneSetup& p = a.bones[i];
        const BoneSetup& q = b.bones[i];
        if (p.parent != q.parent || !SameFloatBits(p.x, q.x) || !SameFloatBits(p.y, q.y) ||
            !SameFloatBits(p.angle, q.angle) || !SameFloatBits(p.scaleX, q.scaleX) ||
            !SameFloatBits(p.scaleY, q.scaleY) || !SameFloatBits(p.length, q.length) ||
            !SameFloatBits(p.skew, q.skew) || p.inheritTranslation != q.inheritTranslation ||
            p.inheritRotation != q.inheritRotation || p.inheritScale != q.inheritScale ||
            p.inheritReflection != q.inheritReflection) {
            return "bones" + n(i);
        }
    }
    // Names are compared as one list after the setups, so the message carries no index, and a
    // renamed bone is reported only when all the setups agree.
    if (a.boneNames != b.boneNames) return "the bones' names";
    if (a.vertices.size() != b.vertices.size()) return "the vertex count";
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        const MeshVertex& p = a.vertices[i];
        const MeshVertex& q = b.vertices[i];
        bool same = SameFloatBits(p.x, q.x) && SameFloatBits(p.y, q.y) &&
                    SameFloatBits(p.skinnedX, q.skinnedX) &&
                    SameFloatBits(p.skinnedY, q.skinnedY) && p.influenceCount == q.influenceCount;
        // All four influence slots are compared whatever influenceCount says, so a leftover value
        // in a slot beyond the count still makes the vertices differ. Starting with the earlier
        // result keeps a mismatch from being overwritten by a later matching slot.
        for (int k = 0; k < 4; ++k) {
            same =
                same && p.boneIndex[k] == q.boneIndex[k] && SameFloatBits(p.weight[k], q.weight[k]);
        }
        if (!same) return "vertices" + n(i);
    }
    if (a.triangles.size() != b.triangles.size()) return "the triangle count";
    for (std::size_t i = 0; i < a.triangles.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            // Corners are compared in order: (0, 1, 2) and (1, 2, 0) differ though they join the
            // same vertices.
            if (a.triangles[i].v[k] != b.triangles[i].v[k]) return "triangles" + n(i);
        }
    }
    // SameClips answers only yes or no, so the message cannot tell which clip differs.
    if (!SameClips(a.clips, b.clips)) return "the clips";
    for (std::size_t i = 0; i < a.clips.size(); ++i) {
        if (a.clips[i].plays != b.clips[i].plays) return "clips" + n(i) + ".plays";
    }
    if (a.skinning != b.skinning) return "the skinning";
    if (a.bind != b.bind) return "the bind frame";
    if (a.ik.size() != b.ik.size()) return "the constraint count";
    for (std::size_t i = 0; i < a.ik.size(); ++i) {
        const IkConstraint& p = a.ik[i];
        const IkConstraint& q = b.ik[i];
        // Both bone entries are compared whatever count holds.
        if (p.name != q.name || p.bones[0] != q.bones[0] || p.bones[1] != q.bones[1] ||
            p.count != q.count || p.target != q.target || p.bend != q.bend ||
            !SameFloatBits(p.mix, q.mix) || p.enabled != q.enabled) {
            return "ik" + n(i);
        }
    }
    if (a.images.size() != b.images.size()) return "the image count";
    for (std::size_t i = 0; i < a.images.size(); ++i) {
        const RigImage& p = a.images[i];
        const RigImage& q = b.images[i];
        if (p.name != q.name || p.file != q.file || p.path != q.path) return "images" + n(i);
        // The names above are compared even when pixels is false; only the decoded content is
        // optional. The ".image" ending tells the two cases apart: "images[2]" is a name, file or
        // path, "images[2].image" a size or pixel mismatch.
        if (pixels && (p.image.width != q.image.width || p.image.height != q.image.height ||
                       p.image.pixels != q.image.pixels)) {
            return "images" + n(i) + ".image";
        }
    }
    if (a.parts.size() != b.parts.size()) return "the part count";
    for (std::size_t i = 0; i < a.parts.size(); ++i) {
        const MeshPart& p = a.parts[i];
        const MeshPart& q = b.parts[i];
        // The uv counts come last in this chain, and the loop below runs only while same holds, so
        // q.uv is never indexed when its length differs.
        bool same = p.name == q.name && p.image == q.image && p.hasRegion == q.hasRegion &&
                    p.region.x == q.region.x && p.region.y == q.region.y &&
                    p.region.width == q.region.width && p.region.height == q.region.height &&
                    p.tint == q.tint && p.blend == q.blend && p.hidden == q.hidden &&
                    p.bone == q.bone && p.firstVertex == q.firstVertex &&
                    p.firstTriangle == q.firstTriangle && p.triangleCount == q.triangleCount &&
                    p.uv.size() == q.uv.size();
        for (std::size_t k = 0; same && k < p.uv.size(); ++k) {
            same = SameFloatBits(p.uv[k].u, q.uv[k].u) && SameFloatBits(p.uv[k].v, q.uv[k].v);
        }
        if (!same) return "parts" + n(i);
    }
    // An empty string means alike, so a test can expect it to equal "" and have the differing
    // field printed on failure.
    return {};
}

}  // namespace skm
