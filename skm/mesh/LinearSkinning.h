#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "skm/skeleton/Matrix2D.h"

namespace skm {

// The loop of linear blend skinning over arrays laid out for it. For each
// vertex: the weighted sum of its bones' skinning matrices (world x
// inverseBind), the first influence's weighted rather than added to
// nothing, then that matrix applied to the bind position in
// TransformPoint's order, (m00 x + m01 y) + m02.
//
// Each path blends within a vertex, the six numbers of a matrix side by
// side: lanes across vertices would need each gathered matrix transposed
// into them, which costs more shuffles than the lanes save. Every path does
// each number's operations in the same order, with no fused multiply-add,
// so they give the same bits.
enum class SkinningPath : std::uint8_t {
    Sse2,  // 4 floats a register: a matrix in two (any x86-64, or the compiler's own vectors)
    Avx2,  // 8 floats a register: a matrix in one (x86-64 with AVX2)
};

// The paths this build can take on this machine, the fastest last; and the
// one every mesh takes (the fastest unless told otherwise). Setting a path
// not available returns false and changes nothing.
std::span<const SkinningPath> AvailableSkinningPaths();
SkinningPath CurrentSkinningPath();
bool SetSkinningPath(SkinningPath path);
const char* SkinningPathName(SkinningPath path);

struct LinearSkinningArrays {
    // Each bone's skinning matrix by columns, 8 floats (32 bytes, on a
    // 16-byte boundary): m00 m10 m01 m11, then m02 m12 0 0.
    const float* palette;
    // Each vertex's number of influences, or `keeps` for one that keeps its
    // bind position.
    const std::uint8_t* counts;
    // Each influence's bone, its place in the palette: in 16 bits, or in
    // 32 where `bones` is null.
    const std::uint16_t* bones;
    const std::uint32_t* wideBones;
    const float* weights;  // each influence's weight, as stored
    const Point2D* binds;  // each vertex's bind position
    Point2D* out;          // each vertex's skinned position
    std::uint8_t keeps;
};

// Skins vertices [first, last), whose influences start at `influence`, on
// `path` (one of AvailableSkinningPaths).
void SkinLinear(const LinearSkinningArrays& arrays, std::size_t first, std::size_t last,
                std::size_t influence, SkinningPath path);

// The AVX2 path, built for AVX2 in a file of its own, called only after a
// CPU check.
void SkinLinearAvx2(const LinearSkinningArrays& arrays, std::size_t first, std::size_t last,
                    std::size_t influence);

}  // namespace skm
