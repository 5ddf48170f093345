#include "skm/mesh/DualComplexSkinning.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace skm {

namespace {

typedef float Quad __attribute__((vector_size(16)));
typedef std::int32_t Bits __attribute__((vector_size(16)));

Quad Number(const float* duals, std::size_t bone) {
    Quad q;
    std::memcpy(&q, duals + 4 * bone, sizeof q);
    return q;
}

// Vertex `i` from its `count` influences; false (and nothing written) where
// it must be skinned linearly instead.
template <class BoneIndex>
bool One(const DualComplexSkinningArrays& a, const BoneIndex* bones, const float* weights,
         std::uint8_t count, std::size_t i) {
    const Quad first = Number(a.duals, bones[0]);
    const float c0 = first[0];
    const float s0 = first[1];
    float c = 0.0f;
    float s = 0.0f;
    float d0 = 0.0f;
    float d1 = 0.0f;
    for (std::uint8_t k = 0; k < count; ++k) {
        const std::size_t j = bones[k];
        if (!a.allRigid && a.rigid[j] == 0) return false;
        const Quad q = Number(a.duals, j);
        // q and -q are the same transform: take the one on the shorter arc
        // from the first bone's (weights are never negative), or the blend
        // passes through nothing.
        const float w = std::copysign(weights[k], q[0] * c0 + q[1] * s0);
        c += w * q[0];
        s += w * q[1];
        d0 += w * q[2];
        d1 += w * q[3];
    }
    // Normalising by |r| and then rebuilding the rotation and translation
    // (DualComplex::ToMatrix) is every product over |r|^2 at once: cos =
    // (c^2 - s^2) / n, sin = 2cs / n, t = 2 (d0 c - d1 s, d0 s + d1 c) / n,
    // with n = c^2 + s^2 of the sum as it is. No square root is taken.
    const float n = c * c + s * s;
    if (!(n > 1e-12f)) return false;  // weights that cancel: no rotation to take
    const float k = 1.0f / n;
    const float cosine = (c * c - s * s) * k;
    const float sine = 2.0f * c * s * k;
    const float tx = 2.0f * (d0 * c - d1 * s) * k;
    const float ty = 2.0f * (d0 * s + d1 * c) * k;
    const Point2D v = a.linear.binds[i];
    a.linear.out[i] = {cosine * v.x - sine * v.y + tx, sine * v.x + cosine * v.y + ty};
    return true;
}

// Four vertices in a row from `i` with `count` influences each, every bone
// rigid, one to a lane, each lane's operations One's in its order; false
// (and nothing written) where one of them must be skinned on its own.
template <class BoneIndex>
bool Four(const DualComplexSkinningArrays& a, const BoneIndex* bones, const float* weights,
          std::uint8_t count, std::size_t i) {
    const auto at = [&](int lane, int k) {
        return Number(a.duals, bones[static_cast<std::size_t>(lane * count + k)]);
    };
    Quad c0 = {};
    Quad s0 = {};
    Quad c = {0, 0, 0, 0};
    Quad s = c;
    Quad d0 = c;
    Quad d1 = c;
    const Bits sign = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    for (int k = 0; k < count; ++k) {
        const Quad q0 = at(0, k);
        const Quad q1 = at(1, k);
        const Quad q2 = at(2, k);
        const Quad q3 = at(3, k);
        // The four numbers turned into lanes: c of each vertex, then s, d0, d1.
        const Quad low01 = __builtin_shufflevector(q0, q1, 0, 4, 1, 5);
        const Quad low23 = __builtin_shufflevector(q2, q3, 0, 4, 1, 5);
        const Quad high01 = __builtin_shufflevector(q0, q1, 2, 6, 3, 7);
        const Quad high23 = __builtin_shufflevector(q2, q3, 2, 6, 3, 7);
        const Quad qc = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
        const Quad qs = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
        const Quad qd0 = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
        const Quad qd1 = __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
        if (k == 0) {
            c0 = qc;
            s0 = qs;
        }
        const Quad weight = {weights[k], weights[count + k], weights[2 * count + k],
                             weights[3 * count + k]};
        // copysign(weight, dot), lane by lane: the weight's bits with the
        // dot's sign bit.
        const Quad dot = qc * c0 + qs * s0;
        const Quad w = reinterpret_cast<Quad>((reinterpret_cast<Bits>(weight) & ~sign) |
                                              (reinterpret_cast<Bits>(dot) & sign));
        c += w * qc;
        s += w * qs;
        d0 += w * qd0;
        d1 += w * qd1;
    }
    const Quad n = c * c + s * s;
    for (int lane = 0; lane < 4; ++lane) {
        if (!(n[lane] > 1e-12f)) return false;
    }
    const Quad one = {1, 1, 1, 1};
    const Quad two = {2, 2, 2, 2};
    const Quad k = one / n;
    const Quad cosine = (c * c - s * s) * k;
    const Quad sine = two * c * s * k;
    const Quad tx = two * (d0 * c - d1 * s) * k;
    const Quad ty = two * (d0 * s + d1 * c) * k;
    const Point2D* binds = a.linear.binds;
    const Point2D b0 = binds[i], b1 = binds[i + 1], b2 = binds[i + 2], b3 = binds[i + 3];
    const Quad x = {b0.x, b1.x, b2.x, b3.x};
    const Quad y = {b0.y, b1.y, b2.y, b3.y};
    const Quad skinnedX = cosine * x - sine * y + tx;
    const Quad skinnedY = sine * x + cosine * y + ty;
    for (int lane = 0; lane < 4; ++lane) {
        a.linear.out[i + static_cast<std::size_t>(lane)] = {skinnedX[lane], skinnedY[lane]};
    }
    return true;
}

template <class BoneIndex>
void Skin(const DualComplexSkinningArrays& a, const BoneIndex* bones, std::size_t first,
          std::size_t last, std::size_t influence, SkinningPath path) {
    const float* weights = a.linear.weights;
    const std::uint8_t* counts = a.linear.counts;
    for (std::size_t i = first; i < last; ++i) {
        const std::uint8_t count = counts[i];
        if (count == a.linear.keeps || count == 0) {
            SkinLinear(a.linear, i, i + 1, influence, path);
            continue;
        }
        if (a.allRigid && i + 4 <= last && counts[i + 1] == count && counts[i + 2] == count &&
            counts[i + 3] == count && Four(a, bones + influence, weights + influence, count, i)) {
            influence += 4 * std::size_t{count};
            i += 3;
            continue;
        }
        if (!One(a, bones + influence, weights + influence, count, i)) {
            SkinLinear(a.linear, i, i + 1, influence, path);
        }
        influence += count;
    }
}

}  // namespace

void SkinDualComplex(const DualComplexSkinningArrays& arrays, std::size_t first, std::size_t last,
                     std::size_t influence, SkinningPath path) {
#if SKM_HAVE_AVX2_SKINNING
    if (path == SkinningPath::Avx2) {
        SkinDualComplexAvx2(arrays, first, last, influence);
        return;
    }
#endif
    if (arrays.linear.bones != nullptr) {
        Skin(arrays, arrays.linear.bones, first, last, influence, path);
    } else {
        Skin(arrays, arrays.linear.wideBones, first, last, influence, path);
    }
}

}  // namespace skm
