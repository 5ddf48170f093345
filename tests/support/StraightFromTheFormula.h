#pragma once

#include <bit>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "skm/mesh/MeshVertex.h"
#include "skm/skeleton/Bone.h"
#include "skm/skeleton/Matrix2D.h"

namespace skm {

// Forward kinematics and skinning written the plain way, one bone and one
// influence at a time, with SetRotation, Multiply and TransformPoint: what
// the fast code must equal bit for bit. And random inputs with awkward
// values, to compare the two on.

struct Frames {
    Matrix2D joint;
    Matrix2D world;
};

inline std::vector<Frames> StraightTransforms(std::span<const BoneSetup> bones) {
    std::vector<Frames> out(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const BoneSetup& b = bones[i];
        Matrix2D local;
        local.SetRotation(b.angle);
        local.SetTranslation(b.x, b.y);
        Matrix2D at;
        at.SetIdentity();
        at.SetTranslation(b.x, b.y);
        if (b.parent < 0) {
            out[i] = {at, local};
        } else {
            const Matrix2D& parent = out[static_cast<std::size_t>(b.parent)].world;
            out[i] = {Multiply(parent, at), Multiply(parent, local)};
        }
    }
    return out;
}

// (The sum over the influences of weight x (world x inverseBind)) x bind,
// the first influence on a known bone weighted rather than added to
// nothing; a vertex without influences keeps its bind position; unknown
// bones add nothing, and a vertex of unknown bones alone goes to the origin.
inline Point2D StraightSkin(const MeshVertex& v, std::span<const Bone> bones,
                            std::span<const Matrix2D> inverseBind) {
    const std::int32_t count =
        v.influenceCount < 0 ? 0 : (v.influenceCount > 4 ? 4 : v.influenceCount);
    if (count == 0) return {v.x, v.y};
    Matrix2D sum{};
    bool any = false;
    for (std::int32_t k = 0; k < count; ++k) {
        const auto b = static_cast<std::size_t>(v.boneIndex[k]);
        if (b >= bones.size() || b >= inverseBind.size()) continue;
        const Matrix2D m = Multiply(bones[b].world, inverseBind[b]);
        const float w = v.weight[k];
        if (!any) {
            sum = {w * m.m00, w * m.m01, w * m.m02, w * m.m10, w * m.m11, w * m.m12};
            any = true;
            continue;
        }
        sum.m00 += w * m.m00;
        sum.m01 += w * m.m01;
        sum.m02 += w * m.m02;
        sum.m10 += w * m.m10;
        sum.m11 += w * m.m11;
        sum.m12 += w * m.m12;
    }
    if (!any) return {0.0f, 0.0f};
    return TransformPoint(sum, {v.x, v.y});
}

// Every bit alike, signed zeros included; any NaN equals any NaN, because
// which NaN an operation gives (its sign, its payload) is left open by IEEE
// 754 and differs between the processor and valgrind's emulation of it.
inline bool SameBits(float a, float b) {
    if (a != a && b != b) return true;
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

inline bool SameBits(const Matrix2D& a, const Matrix2D& b) {
    return SameBits(a.m00, b.m00) && SameBits(a.m01, b.m01) && SameBits(a.m02, b.m02) &&
           SameBits(a.m10, b.m10) && SameBits(a.m11, b.m11) && SameBits(a.m12, b.m12);
}

// Floats a generator of test inputs draws from: mostly ordinary values, with
// signed zeros, subnormals, exact quarter turns, huge values and, when asked
// for, infinities and NaN mixed in.
class AwkwardFloats {
public:
    explicit AwkwardFloats(unsigned seed, bool nonFinite = false)
        : random_(seed), nonFinite_(nonFinite) {}

    float Angle() {
        static constexpr float kSpecial[] = {0.0f,       -0.0f,     1.5707964f, -1.5707964f,
                                             3.1415927f, 4.712389f, 1e-40f,     -1e-30f,
                                             1e30f,      -3e38f,    6.2831855f, 0.001f};
        const std::uint32_t pick = random_() % 16;
        if (pick < 12 && random_() % 4 == 0) return kSpecial[pick];
        if (nonFinite_ && random_() % 64 == 0) return NonFinite();
        if (random_() % 16 == 0) return AnyFloat();
        return std::uniform_real_distribution<float>(-7.0f, 7.0f)(random_);
    }

    float Offset() {
        if (random_() % 16 == 0) return random_() % 2 ? 0.0f : -0.0f;
        if (nonFinite_ && random_() % 128 == 0) return NonFinite();
        return std::uniform_real_distribution<float>(-3.0f, 3.0f)(random_);
    }

    // Any finite float, every exponent alike.
    float AnyFloat() {
        for (;;) {
            const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random_()));
            if (f - f == 0.0f) return f;
        }
    }

    std::mt19937& Engine() { return random_; }

private:
    float NonFinite() {
        static constexpr float kValues[] = {INFINITY, -INFINITY, NAN};
        return kValues[random_() % 3];
    }

    std::mt19937 random_;
    bool nonFinite_;
};

// A random tree in parent-before-child order.
inline std::vector<BoneSetup> AwkwardTree(std::size_t bones, AwkwardFloats& floats) {
    std::vector<BoneSetup> tree;
    tree.push_back({-1, floats.Offset(), floats.Offset(), floats.Angle()});
    for (std::size_t i = 1; i < bones; ++i) {
        const auto parent = static_cast<std::int32_t>(floats.Engine()() % i);
        tree.push_back({parent, floats.Offset(), floats.Offset(), floats.Angle()});
    }
    return tree;
}

}  // namespace skm
