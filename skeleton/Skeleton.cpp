#include "skeleton/Skeleton.h"

#include <atomic>
#include <cassert>
#include <cmath>
#include <vector>

#include "skeleton/HeapBlock.h"
#include "skeleton/SnappedTrig.h"

bool CSkeleton::Init() {
    bones_.reserve(bones_.size() + setup_.size());
    for (const BoneSetup& row : setup_) {
        bones_.push_back(Bone{row.parent, row.x, row.y, row.angle, {}, {}});
    }
    bool scaled = !scales_.empty();
    for (const BoneSetup& row : setup_) scaled = scaled || row.scaleX != 1.0f || row.scaleY != 1.0f;
    if (scaled) {
        scales_.resize(bones_.size());
        const std::size_t first = bones_.size() - setup_.size();
        for (std::size_t i = 0; i < setup_.size(); ++i) {
            scales_[first + i] = {setup_[i].scaleX, setup_[i].scaleY};
        }
    }
    bool lengths = !lengths_.empty();
    for (const BoneSetup& row : setup_) lengths = lengths || row.length >= 0.0f;
    if (lengths) {
        lengths_.resize(bones_.size(), -1.0f);
        const std::size_t first = bones_.size() - setup_.size();
        for (std::size_t i = 0; i < setup_.size(); ++i) lengths_[first + i] = setup_[i].length;
    }
    angles_.resize(bones_.size());
    cos_.resize(bones_.size());
    sin_.resize(bones_.size());
    UpdateTransforms();
    ComputeInverseBind();
    // Unique across every skeleton of the run.
    static std::atomic<std::uint64_t> lastStamp{0};
    bindStamp_ = ++lastStamp;
    return true;
}

void CSkeleton::UpdateTransforms() {
    assert(!bones_.empty() && "a skeleton needs a root bone");
    assert(bones_[0].parent == -1 && "bone 0 must be the root");
    assert(angles_.size() == bones_.size() && "Init sizes the scratch arrays");
    if (scales_.empty()) {
        UpdateTransformsOf<false>();
    } else {
        UpdateTransformsOf<true>();
    }
}

// Two passes. First the cosine and sine of every angle, as SetRotation
// takes them, all at once (for a skeleton of 16 bones or more). Then,
// parents first, each bone's
//
//     world = parentWorld x (rotation(angle) x scale(sx, sy), translated to (x, y))
//     joint = parentWorld x (identity, translated to (x, y))
//
// spelled out as Multiply spells them, so every bit is the same. The two
// products share their translation column, which is computed once. A scale
// multiplies the rotation's columns: by 1 that changes no bit, and without
// scales the multiplications are left out altogether.
template <bool kScaled>
void CSkeleton::UpdateTransformsOf() {
    // A handful of bones gains nothing from the separate pass: each bone's
    // cosine and sine are then taken where they are used.
    const bool gathered = bones_.size() >= TRIG_VECTOR_WORTHWHILE;
    if (gathered) {
        for (std::size_t i = 0; i < bones_.size(); ++i) angles_[i] = bones_[i].angle;
        SnappedCosSin(angles_, cos_, sin_, FastestTrigPath());
    }
    const auto cosSin = [&](std::size_t i, float& c, float& s) {
        if (gathered) {
            c = cos_[i];
            s = sin_[i];
        } else {
            const auto angle = static_cast<double>(bones_[i].angle);
            c = Matrix2D::RoundAndSnap(std::cos(angle));
            s = Matrix2D::RoundAndSnap(std::sin(angle));
        }
    };

    Bone& root = bones_[0];
    root.joint.SetIdentity();
    root.joint.SetTranslation(root.x, root.y);
    float rootCos;
    float rootSin;
    cosSin(0, rootCos, rootSin);
    if constexpr (kScaled) {
        const Scale2D k = scales_[0];
        root.world = {rootCos * k.x, -rootSin * k.y, root.x, rootSin * k.x, rootCos * k.y, root.y};
    } else {
        root.world = {rootCos, -rootSin, root.x, rootSin, rootCos, root.y};
    }

    // The parents' world matrices are read in no particular order, and on a
    // large skeleton most are no longer in the cache: ask for them a few
    // bones ahead.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 1; i < bones_.size(); ++i) {
        if (i + kAhead < bones_.size()) {
            const std::int32_t ahead = bones_[i + kAhead].parent;
            if (ahead >= 0) __builtin_prefetch(&bones_[static_cast<std::size_t>(ahead)].world);
        }
        Bone& bone = bones_[i];
        assert(bone.parent >= 0 && static_cast<std::size_t>(bone.parent) < i &&
               "every parent must come before its children");
        // Read element by element: the parent is often the bone just written,
        // and a load of one float is served straight from that store, where a
        // copy of the whole matrix would wait for it to reach the cache.
        const Matrix2D& p = bones_[static_cast<std::size_t>(bone.parent)].world;
        float c;
        float s;
        cosSin(i, c, s);
        const float x = bone.x;
        const float y = bone.y;

        const float tx = p.m00 * x + p.m01 * y + p.m02;
        const float ty = p.m10 * x + p.m11 * y + p.m12;
        if constexpr (kScaled) {
            // rotation x scale: the columns (c, s) x sx and (-s, c) x sy.
            const Scale2D k = scales_[i];
            const float c0 = c * k.x;
            const float s0 = s * k.x;
            const float s1 = -s * k.y;
            const float c1 = c * k.y;
            bone.world = {p.m00 * c0 + p.m01 * s0, p.m00 * s1 + p.m01 * c1, tx,
                          p.m10 * c0 + p.m11 * s0, p.m10 * s1 + p.m11 * c1, ty};
        } else {
            bone.world = {p.m00 * c + p.m01 * s, p.m00 * -s + p.m01 * c, tx,
                          p.m10 * c + p.m11 * s, p.m10 * -s + p.m11 * c, ty};
        }
        // The parent's axes times the identity, kept as products: a -0 or a
        // non-finite entry in the parent comes out as Multiply gives it.
        bone.joint = {p.m00 * 1.0f + p.m01 * 0.0f, p.m00 * 0.0f + p.m01 * 1.0f, tx,
                      p.m10 * 1.0f + p.m11 * 0.0f, p.m10 * 0.0f + p.m11 * 1.0f, ty};
    }
}

void CSkeleton::ComputeInverseBind() {
    inverseBind_.reserve(inverseBind_.size() + bones_.size());
    // Whether each bone's world frame, and so its children's joints, is
    // rigid: its own scale and every one above it of size 1.
    std::vector<bool> rigidWorld(scales_.empty() ? 0 : bones_.size());
    for (std::size_t i = 0; i < bones_.size(); ++i) {
        const Bone& bone = bones_[i];
        bool rigidJoint = true;
        if (!scales_.empty()) {
            rigidJoint = bone.parent < 0 || rigidWorld[static_cast<std::size_t>(bone.parent)];
            const Scale2D k = scales_[i];
            rigidWorld[i] = rigidJoint && std::fabs(k.x) == 1.0f && std::fabs(k.y) == 1.0f;
        }
        if (bind_ == BindFrame::World) {
            const bool rigid = scales_.empty() || rigidWorld[i];
            inverseBind_.push_back(rigid ? RigidInverse(bone.world) : AffineInverse(bone.world));
        } else {
            inverseBind_.push_back(rigidJoint ? RigidInverse(bone.joint)
                                              : AffineInverse(bone.joint));
        }
    }
}

float& CSkeleton::Angle(std::size_t bone) {
    assert(bone < bones_.size());
    return bones_[bone].angle;
}

float& CSkeleton::OffsetX(std::size_t bone) {
    assert(bone < bones_.size());
    return bones_[bone].x;
}

float& CSkeleton::OffsetY(std::size_t bone) {
    assert(bone < bones_.size());
    return bones_[bone].y;
}

std::size_t CSkeleton::HeapBytes(std::size_t bones, bool scaled, bool lengths) {
    return HeapBlockBytes<Bone>(bones) + HeapBlockBytes<Matrix2D>(bones) +
           3 * HeapBlockBytes<float>(bones) + (scaled ? HeapBlockBytes<Scale2D>(bones) : 0) +
           (lengths ? HeapBlockBytes<float>(bones) : 0);
}

Scale2D& CSkeleton::Scale(std::size_t bone) {
    assert(bone < bones_.size());
    if (scales_.empty()) scales_.resize(bones_.size());
    return scales_[bone];
}
