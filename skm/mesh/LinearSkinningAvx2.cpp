// Built with -mavx2, and run only after a CPU check.
#include <cstring>

#include "skm/mesh/LinearSkinning.h"

namespace skm {

namespace {

typedef float Octet __attribute__((vector_size(32)));
typedef float Quad __attribute__((vector_size(16)));
typedef float Pair __attribute__((vector_size(8)));

// A bone's eight palette floats in one register (the palette is on a
// 16-byte boundary only, so loaded unaligned).
Octet Load(const float* palette, std::size_t bone) {
    Octet m;
    std::memcpy(&m, palette + 8 * bone, sizeof m);
    return m;
}

// As the SSE2 path: (m00 x, m10 x, m01 y, m11 y), its halves added, then
// the origin.
void Finish(Octet sum, const Point2D& bind, Point2D& out) {
    const Quad axes = __builtin_shufflevector(sum, sum, 0, 1, 2, 3);
    const Quad origin = __builtin_shufflevector(sum, sum, 4, 5, 6, 7);
    Pair b;
    std::memcpy(&b, &bind, sizeof b);
    const Quad products = axes * __builtin_shufflevector(b, b, 0, 0, 1, 1);
    const Quad p = (products + __builtin_shufflevector(products, products, 2, 3, 2, 3)) + origin;
    const Pair xy = __builtin_shufflevector(p, p, 0, 1);
    std::memcpy(&out, &xy, sizeof xy);
}

// Eight vertices in a row of one influence each: the loop below's
// operations, without asking each vertex its count.
template <class BoneIndex>
void SkinEightSingles(const float* palette, const BoneIndex* bone, const float* weight,
                      const Point2D* binds, Point2D* out) {
    for (int v = 0; v < 8; ++v) Finish(weight[v] * Load(palette, bone[v]), binds[v], out[v]);
}

template <class BoneIndex>
void Skin(const LinearSkinningArrays& a, const BoneIndex* bones, std::size_t first,
          std::size_t last, std::size_t influence) {
    const float* palette = a.palette;
    const std::uint8_t* counts = a.counts;
    const float* weights = a.weights;
    const Point2D* binds = a.binds;
    Point2D* out = a.out;
    const std::uint8_t keeps = a.keeps;
    for (std::size_t i = first; i < last; ++i) {
        const std::uint8_t count = counts[i];
        // Runs of one influence eight at a time: a branch a vertex is most
        // of what one influence costs.
        if (count == 1 && i + 8 <= last) {
            std::uint64_t eight;
            std::memcpy(&eight, counts + i, sizeof eight);
            if (eight == UINT64_C(0x0101010101010101)) {
                SkinEightSingles(palette, bones + influence, weights + influence, binds + i,
                                 out + i);
                influence += 8;
                i += 7;
                continue;
            }
        }
        if (count == keeps) {
            out[i] = binds[i];
            continue;
        }
        if (count == 0) {  // every bone unknown: the sum of nothing
            out[i] = {0.0f, 0.0f};
            continue;
        }
        const BoneIndex* bone = bones + influence;
        const float* weight = weights + influence;
        influence += count;
        Octet sum = weight[0] * Load(palette, bone[0]);
        if (count == 4) {  // the common case, unrolled
            sum += weight[1] * Load(palette, bone[1]);
            sum += weight[2] * Load(palette, bone[2]);
            sum += weight[3] * Load(palette, bone[3]);
        } else {
            for (std::uint8_t k = 1; k < count; ++k) sum += weight[k] * Load(palette, bone[k]);
        }
        Finish(sum, binds[i], out[i]);
    }
}

}  // namespace

void SkinLinearAvx2(const LinearSkinningArrays& arrays, std::size_t first, std::size_t last,
                    std::size_t influence) {
    if (arrays.bones != nullptr) {
        Skin(arrays, arrays.bones, first, last, influence);
    } else {
        Skin(arrays, arrays.wideBones, first, last, influence);
    }
}

}  // namespace skm
