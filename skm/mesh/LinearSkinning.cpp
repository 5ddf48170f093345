/*
 * Blends each vertex's bone matrices by weight, applies the sum to its bind position, and chooses
 * which SIMD path does so. SkinLinear hands the range to the AVX2 build or to Skin, instantiated
 * for 16-bit or 32-bit bone places. Skin walks the vertices in order with one running influence
 * cursor and ends each blended vertex in Finish. The chosen path is a single process-wide atomic
 * that starts at the fastest path the CPU check allows and changes only to an available one.
 */
#include "skm/mesh/LinearSkinning.h"

#include <array>
#include <atomic>
#include <cstring>

namespace skm {

namespace {

typedef float Quad __attribute__((vector_size(16)));
typedef float Pair __attribute__((vector_size(8)));

// Laid directly over the palette's floats by the cast in Skin, so its size and field order must
// match the palette's eight floats a bone. Quad's alignment is why the palette needs its 16-byte
// boundary.
struct Columns {
    Quad axes;    // m00 m10 m01 m11
    Quad origin;  // m02 m12 0 0
};

// (m00 x, m10 x, m01 y, m11 y), its halves added, then the origin.
void Finish(Quad axes, Quad origin, const Point2D& bind, Point2D& out) {
    Pair b;
    std::memcpy(&b, &bind, sizeof b);
    // For a quarter turn (axes 0 1 -1 0) with origin (5, 0) and bind (2, 3): the products are (0,
    // 2, -3, 0), the halves add to (-3, 2), and the origin brings that to (2, 2).
    const Quad products = axes * __builtin_shufflevector(b, b, 0, 0, 1, 1);
    const Quad p = (products + __builtin_shufflevector(products, products, 2, 3, 2, 3)) + origin;
    const Pair xy = __builtin_shufflevector(p, p, 0, 1);
    std::memcpy(&out, &xy, sizeof xy);
}

// Eight vertices in a row of one influence each: the loop below's
// operations, without asking each vertex its count.
template <class BoneIndex>
void SkinEightSingles(const Columns* palette, const BoneIndex* bone, const float* weight,
                      const Point2D* binds, Point2D* out) {
    for (int v = 0; v < 8; ++v) {
        const Columns& m = palette[bone[v]];
        Finish(weight[v] * m.axes, weight[v] * m.origin, binds[v], out[v]);
    }
}

// `influence` must be the place of vertex `first`'s first influence. From there the cursor moves
// only past vertices that blend, since those with a count of 0 or `keeps` have no influences
// stored.
template <class BoneIndex>
void Skin(const LinearSkinningArrays& a, const BoneIndex* bones, std::size_t first,
          std::size_t last, std::size_t influence) {
    const auto* palette = reinterpret_cast<const Columns*>(a.palette);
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
            // Eight counts compared as one integer, each byte having to be 1. The `i + 8 <= last`
            // test keeps both this read and the eight writes inside the range.
            std::uint64_t eight;
            std::memcpy(&eight, counts + i, sizeof eight);
            if (eight == UINT64_C(0x0101010101010101)) {
                SkinEightSingles(palette, bones + influence, weights + influence, binds + i,
                                 out + i);
                influence += 8;
                // The loop's own ++i adds the eighth.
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
        // The first influence is a plain product, not added to zero, which would turn a -0 into +0
        // and so change the bits.
        const Columns& m0 = palette[bone[0]];
        Quad axes = weight[0] * m0.axes;
        Quad origin = weight[0] * m0.origin;
        if (count == 4) {  // the common case, unrolled
            const Columns& m1 = palette[bone[1]];
            const Columns& m2 = palette[bone[2]];
            const Columns& m3 = palette[bone[3]];
            axes += weight[1] * m1.axes;
            origin += weight[1] * m1.origin;
            axes += weight[2] * m2.axes;
            origin += weight[2] * m2.origin;
            axes += weight[3] * m3.axes;
            origin += weight[3] * m3.origin;
        } else {
            // Two or three influences, or more than four. With one influence the loop does not run
            // and the first product stands.
            for (std::uint8_t k = 1; k < count; ++k) {
                const Columns& m = palette[bone[k]];
                axes += weight[k] * m.axes;
                origin += weight[k] * m.origin;
            }
        }
        Finish(axes, origin, binds[i], out[i]);
    }
}

// Slowest first, so that first(1) leaves SSE2 alone and back() is the fastest. The array is static
// because the returned span only points into it.
std::span<const SkinningPath> DetectPaths() {
    static constexpr std::array<SkinningPath, 2> kAll = {SkinningPath::Sse2, SkinningPath::Avx2};
#if defined(__x86_64__) && SKM_HAVE_AVX2_SKINNING
    if (__builtin_cpu_supports("avx2")) return kAll;
#endif
    return std::span<const SkinningPath>(kAll).first(1);
}

// Initialised at the first call, after detection has run inside AvailableSkinningPaths, so no
// order between static initialisers matters.
std::atomic<SkinningPath>& Current() {
    static std::atomic<SkinningPath> current{AvailableSkinningPaths().back()};
    return current;
}

}  // namespace

std::span<const SkinningPath> AvailableSkinningPaths() {
    static const std::span<const SkinningPath> paths = DetectPaths();
    return paths;
}

SkinningPath CurrentSkinningPath() { return Current().load(std::memory_order_relaxed); }

bool SetSkinningPath(SkinningPath path) {
    for (const SkinningPath p : AvailableSkinningPaths()) {
        if (p == path) {
            // Relaxed is enough: the value guards no other data, and both paths give the same
            // bits, so a thread that sees the old one for a moment gets the same result.
            Current().store(path, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

const char* SkinningPathName(SkinningPath path) {
    switch (path) {
        case SkinningPath::Sse2:
            return "sse2";
        case SkinningPath::Avx2:
            return "avx2";
    }
    return "unknown";
}

void SkinLinear(const LinearSkinningArrays& arrays, std::size_t first, std::size_t last,
                std::size_t influence, SkinningPath path) {
#if SKM_HAVE_AVX2_SKINNING
    // Taking this branch on a CPU without AVX2 would run instructions it does not have, so `path`
    // must come from the available ones.
    if (path == SkinningPath::Avx2) {
        SkinLinearAvx2(arrays, first, last, influence);
        return;
    }
#else
    (void)path;
#endif
    if (arrays.bones != nullptr) {
        Skin(arrays, arrays.bones, first, last, influence);
    } else {
        Skin(arrays, arrays.wideBones, first, last, influence);
    }
}

}  // namespace skm
