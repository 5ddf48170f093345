// Built with -mavx2, and run only after a CPU check.
#include <immintrin.h>

#include <climits>
#include <cstring>

#include "skm/mesh/DualComplexSkinning.h"

namespace skm {

namespace {

typedef float Octet __attribute__((vector_size(32)));
typedef std::int32_t Bits __attribute__((vector_size(32)));
typedef float Quad __attribute__((vector_size(16)));

// The numbers of two bones, the first in the low half.
Octet Numbers(const float* duals, std::size_t low, std::size_t high) {
    Quad l;
    Quad h;
    std::memcpy(&l, duals + 4 * low, sizeof l);
    std::memcpy(&h, duals + 4 * high, sizeof h);
    return __builtin_shufflevector(l, h, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Four rows of two halves each (row r: item r of lanes 0-3, then of lanes
// 4-7) turned into four of eight lanes: element e of every row's halves.
struct Columns {
    Octet e0, e1, e2, e3;
};
Columns Transpose(Octet r0, Octet r1, Octet r2, Octet r3) {
    const Octet low01 = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
    const Octet low23 = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
    const Octet high01 = __builtin_shufflevector(r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
    const Octet high23 = __builtin_shufflevector(r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
    return {__builtin_shufflevector(low01, low23, 0, 1, 8, 9, 4, 5, 12, 13),
            __builtin_shufflevector(low01, low23, 2, 3, 10, 11, 6, 7, 14, 15),
            __builtin_shufflevector(high01, high23, 0, 1, 8, 9, 4, 5, 12, 13),
            __builtin_shufflevector(high01, high23, 2, 3, 10, 11, 6, 7, 14, 15)};
}

// Eight vertices in a row from `i` with `count` influences each, every bone
// rigid, one to a lane (vertices 0-3 in the low halves, 4-7 in the high),
// each lane's operations those of one vertex alone in its order; false (and
// nothing written) where one of them must be skinned on its own. `Count`
// is `count` where known when compiled (4, the common case), else 0.
template <int Count, class BoneIndex>
bool Eight(const DualComplexSkinningArrays& a, const BoneIndex* bones, const float* weights,
           std::uint8_t count, std::size_t i) {
    const std::size_t n = Count != 0 ? std::size_t{Count} : count;
    // With four influences the eight vertices' weights are 32 floats in a
    // row: turned into lanes as the numbers are.
    Columns fourWeights{};
    if constexpr (Count == 4) {
        const auto halves = [&](std::size_t lane) {
            Quad l;
            Quad h;
            std::memcpy(&l, weights + 4 * lane, sizeof l);
            std::memcpy(&h, weights + 4 * (lane + 4), sizeof h);
            return __builtin_shufflevector(l, h, 0, 1, 2, 3, 4, 5, 6, 7);
        };
        fourWeights = Transpose(halves(0), halves(1), halves(2), halves(3));
    }
    Octet c0 = {};
    Octet s0 = {};
    Octet c = {};
    Octet s = {};
    Octet d0 = {};
    Octet d1 = {};
    const Bits sign = Bits{} + INT32_MIN;
    for (std::size_t k = 0; k < n; ++k) {
        const auto bone = [&](std::size_t lane) { return std::size_t{bones[lane * n + k]}; };
        const Columns q =
            Transpose(Numbers(a.duals, bone(0), bone(4)), Numbers(a.duals, bone(1), bone(5)),
                      Numbers(a.duals, bone(2), bone(6)), Numbers(a.duals, bone(3), bone(7)));
        if (k == 0) {
            c0 = q.e0;
            s0 = q.e1;
        }
        Octet weight;
        if constexpr (Count == 4) {
            weight = k == 0   ? fourWeights.e0
                     : k == 1 ? fourWeights.e1
                     : k == 2 ? fourWeights.e2
                              : fourWeights.e3;
        } else {
            weight = Octet{weights[k],         weights[n + k],     weights[2 * n + k],
                           weights[3 * n + k], weights[4 * n + k], weights[5 * n + k],
                           weights[6 * n + k], weights[7 * n + k]};
        }
        // copysign(weight, dot), lane by lane.
        const Octet dot = q.e0 * c0 + q.e1 * s0;
        const Octet w = reinterpret_cast<Octet>((reinterpret_cast<Bits>(weight) & ~sign) |
                                                (reinterpret_cast<Bits>(dot) & sign));
        c += w * q.e0;
        s += w * q.e1;
        d0 += w * q.e2;
        d1 += w * q.e3;
    }
    const Octet norm = c * c + s * s;
    const Octet tiny = Octet{} + 1e-12f;
    // Every lane's `norm > tiny` (false for NaN), as one vertex asks it.
    if (_mm256_movemask_ps(_mm256_cmp_ps(norm, tiny, _CMP_GT_OQ)) != 0xFF) return false;
    const Octet one = Octet{} + 1.0f;
    const Octet two = Octet{} + 2.0f;
    const Octet k = one / norm;
    const Octet cosine = (c * c - s * s) * k;
    const Octet sine = two * c * s * k;
    const Octet tx = two * (d0 * c - d1 * s) * k;
    const Octet ty = two * (d0 * s + d1 * c) * k;
    Octet low;
    Octet high;
    std::memcpy(&low, a.linear.binds + i, sizeof low);
    std::memcpy(&high, a.linear.binds + i + 4, sizeof high);
    const Octet x = __builtin_shufflevector(low, high, 0, 2, 4, 6, 8, 10, 12, 14);
    const Octet y = __builtin_shufflevector(low, high, 1, 3, 5, 7, 9, 11, 13, 15);
    const Octet skinnedX = cosine * x - sine * y + tx;
    const Octet skinnedY = sine * x + cosine * y + ty;
    low = __builtin_shufflevector(skinnedX, skinnedY, 0, 8, 1, 9, 2, 10, 3, 11);
    high = __builtin_shufflevector(skinnedX, skinnedY, 4, 12, 5, 13, 6, 14, 7, 15);
    std::memcpy(a.linear.out + i, &low, sizeof low);
    std::memcpy(a.linear.out + i + 4, &high, sizeof high);
    return true;
}

template <class BoneIndex>
void Skin(const DualComplexSkinningArrays& a, const BoneIndex* bones, std::size_t first,
          std::size_t last, std::size_t influence) {
    const float* weights = a.linear.weights;
    const std::uint8_t* counts = a.linear.counts;
    std::size_t i = first;
    while (i < last) {
        const std::uint8_t count = counts[i];
        const bool blends = count != a.linear.keeps && count != 0;
        if (blends && a.allRigid && i + 8 <= last) {
            std::uint64_t eight;
            std::memcpy(&eight, counts + i, sizeof eight);
            if (eight == count * UINT64_C(0x0101010101010101) &&
                (count == 4 ? Eight<4>(a, bones + influence, weights + influence, count, i)
                            : Eight<0>(a, bones + influence, weights + influence, count, i))) {
                i += 8;
                influence += 8 * std::size_t{count};
                continue;
            }
        }
        // The run of as many influences from here, up to eight vertices, on
        // the four-lane path: its lanes give the same bits.
        std::size_t end = i + 1;
        while (end < last && end < i + 8 && counts[end] == count) ++end;
        SkinDualComplex(a, i, end, influence, SkinningPath::Sse2);
        influence += blends ? (end - i) * count : 0;
        i = end;
    }
}

}  // namespace

void SkinDualComplexAvx2(const DualComplexSkinningArrays& arrays, std::size_t first,
                         std::size_t last, std::size_t influence) {
    if (arrays.linear.bones != nullptr) {
        Skin(arrays, arrays.linear.bones, first, last, influence);
    } else {
        Skin(arrays, arrays.linear.wideBones, first, last, influence);
    }
}

}  // namespace skm
