#pragma once

#include <cstddef>
#include <cstdint>

#include "skm/mesh/LinearSkinning.h"

namespace skm {

// The loop of dual-complex skinning over the arrays linear skinning reads.
// For each vertex: its bones' numbers (DualComplex.h), each weighted with
// the sign that keeps it on the shorter arc from the first bone's, summed
// from zero in influence order, and the rigid transform of that sum over
// its squared length applied to the bind position. A vertex that keeps its
// bind position, has no known bone, names a bone whose transform is not
// rigid, or whose numbers cancel out, is skinned linearly instead.
//
// Vertices in a row with as many influences are blended together, one to a
// lane (four on SSE2, eight on AVX2); every lane does each number's
// operations in the order one vertex alone does, with no fused
// multiply-add, so every path gives the same bits.
struct DualComplexSkinningArrays {
    // The layouts, and the palette for the vertices skinned linearly.
    LinearSkinningArrays linear;
    // Each bone's number, c s d0 d1 (16 bytes, on a 16-byte boundary), in
    // the palette's order; whether its transform is rigid; and whether all
    // are.
    const float* duals;
    const std::uint8_t* rigid;
    bool allRigid;
};

// Skins vertices [first, last), whose influences start at `influence`, on
// `path` (one of AvailableSkinningPaths).
void SkinDualComplex(const DualComplexSkinningArrays& arrays, std::size_t first, std::size_t last,
                     std::size_t influence, SkinningPath path);

// The AVX2 path, built for AVX2 in a file of its own, called only after a
// CPU check.
void SkinDualComplexAvx2(const DualComplexSkinningArrays& arrays, std::size_t first,
                         std::size_t last, std::size_t influence);

}  // namespace skm
