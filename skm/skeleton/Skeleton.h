#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "skm/Export.h"
#include "skm/skeleton/Bone.h"
#include "skm/skeleton/Matrix2D.h"

namespace skm {

// The built-in rest pose: a chain of bones 0-1-2-3 along the x axis, two
// world units apart, with bone 4 a second child of bone 2 sitting on bone 3.
//
//     0 ---- 1 ---- 2 ---- 3
//                    \---- 4      (3 and 4 share a joint)
inline constexpr BoneSetup REST_POSE[] = {
    {-1, 0.0f, 0.0f, 0.0f}, {0, 2.0f, 0.0f, 0.0f}, {1, 2.0f, 0.0f, 0.0f},
    {2, 2.0f, 0.0f, 0.0f},  {2, 2.0f, 0.0f, 0.0f},
};

// A bone hierarchy stored flat, parents first: bone 0 is the only root and
// every other bone's parent has a lower index. Forward kinematics is then one
// pass in index order. The hierarchy is fixed by Init; afterwards only the
// angles change, each change followed by UpdateTransforms.
//
// The destructor is deliberately not virtual: every skeleton is destroyed as
// what it is, never through a base pointer.
class SKM_EXPORT CSkeleton {
public:
    // Builds nothing: the bones come from `setup` when Init runs. The table is
    // copied, so it need not outlive the constructor (a rig freed before Init
    // leaves the skeleton whole); Init gives the copy back once it has built
    // the bones from it, so a built skeleton holds none of it.
    explicit CSkeleton(std::span<const BoneSetup> setup = REST_POSE,
                       BindFrame bind = BindFrame::Joint)
        : setup_(setup.begin(), setup.end()), bind_(bind) {}

    // Appends one bone per setup row, computes the transforms, the inverse
    // bind matrices and which bones have children. Called once: on a
    // skeleton already built it returns false and changes nothing. A setup
    // that is no tree in parent order (no rows, bone 0 not the only root, a
    // parent at or after its child) is a mistake in the table: a Debug build
    // stops at the assertion that names it; any other build returns false
    // and builds no bone.
    virtual bool Init();

    // Recomputes every bone's `joint` and `world` from parent, x, y and angle.
    // Allocates nothing; the result depends only on those inputs, and is
    // bit for bit what SetRotation and Multiply give bone by bone. Does
    // nothing on a skeleton with no bones (before Init, or one it refused).
    void UpdateTransforms();
    // The same for `bone` and every bone below it alone, or for each of
    // `bones` and every bone below them, in one pass: the bits
    // UpdateTransforms gives them, where the transforms of every other bone
    // are current (each other bone's are left as they are). What a solver
    // calls after turning the bones of its chain. Bones at or past
    // Bones().size() are passed over. Allocates nothing.
    void UpdateTransformsBelow(std::size_t bone);
    void UpdateTransformsBelow(std::span<const std::size_t> bones);

    std::span<const Bone> Bones() const { return bones_; }
    std::span<const Matrix2D> InverseBind() const { return inverseBind_; }
    BindFrame Bind() const { return bind_; }

    // The writable inputs; call UpdateTransforms after changing them. Each
    // takes a bone below Bones().size(), as a vector's operator[] does
    // (asserted in a Debug build only). The
    // angle, the offset from the parent's joint, and the scale. The first
    // call to Scale (or a rest scale other than 1) gives every bone a scale
    // of its own, 1 until set; until then no bone is scaled, and no bit of
    // any transform is what a scale of 1 would not give.
    // Inline: a pose goes through them bone by bone each frame.
    float& Angle(std::size_t bone) {
        assert(bone < bones_.size());
        return bones_[bone].angle;
    }
    float& OffsetX(std::size_t bone) {
        assert(bone < bones_.size());
        return bones_[bone].x;
    }
    float& OffsetY(std::size_t bone) {
        assert(bone < bones_.size());
        return bones_[bone].y;
    }
    Scale2D& Scale(std::size_t bone);
    // The skew (BoneSetup's): the first call gives every bone its skew and
    // inherit modes, composed apart from then on (UpdateTransformsApart).
    float& Skew(std::size_t bone);
    float SkewOf(std::size_t bone) const { return apart_.empty() ? 0.0f : apart_[bone].skew; }
    // Whether the bones are composed apart: a skew or an inherit mode.
    bool ComposesApart() const { return !apart_.empty(); }
    // Every bone's scale, or empty while no bone has one.
    std::span<const Scale2D> Scales() const { return scales_; }
    // Every bone's length (negative where its setup gives none), or empty
    // while no bone has one.
    std::span<const float> Lengths() const { return lengths_; }
    // Whether a bone takes its parent's rotation and scale (BoneSetup).
    bool InheritsRotation(std::size_t bone) const {
        return apart_.empty() || apart_[bone].inheritRotation;
    }
    bool InheritsScale(std::size_t bone) const {
        return apart_.empty() || apart_[bone].inheritScale;
    }

    // One flag per bone, true when some bone names it as its parent.
    const std::vector<bool>& HasChildren() const { return hasChildren_; }
    // Where a bone ends in its own frame: its length along its x axis, or
    // one unit where it has none.
    Point2D TipOf(std::size_t bone) const;

    // Changes whenever Init builds bones, and never otherwise: whatever was
    // derived from the bones' count and inverse bind matrices under one stamp
    // still holds while the stamp stays (a copy of the skeleton keeps it). 0
    // until the first Init.
    std::uint64_t BindStamp() const { return bindStamp_; }

    // The heap a skeleton of `bones` bones holds once built, and a copy of
    // it: its bones, inverse bind matrices, the pass's angles, cosines and
    // sines, the flags of a partial pass, its flags of children, each bone's scale when `scaled`,
    // and its length when `lengths`. With `apart`, every bone's skew and inherit modes as well (a
    // rig with a bone ComposedApart).
    static std::size_t HeapBytes(std::size_t bones, bool scaled, bool lengths = false,
                                 bool apart = false);

private:
    // Appends the inverse of each bone's rest `joint` matrix (or `world`,
    // as the bind frame says): the rigid inverse where the frame is unscaled
    // (or mirrored), the general affine one where a scale makes it other
    // than rigid.
    void ComputeInverseBind();
    template <bool kScaled>
    void UpdateTransformsOf();
    // The root's transforms, its cosine and sine given.
    template <bool kScaled>
    void ComposeRoot(float c, float s);
    // The pass over the bones below_ marks, from `first` on.
    template <bool kScaled>
    void UpdateMarkedOf(std::size_t first);
    // The pass for a skeleton with a bone ComposedApart, bone by bone.
    void UpdateTransformsApart();
    void ComposeApart(std::size_t bone);

    // A bone's skew and what it inherits, as its BoneSetup has them.
    struct Composition {
        float skew = 0.0f;
        bool inheritTranslation = true;
        bool inheritRotation = true;
        bool inheritScale = true;
        bool inheritReflection = true;
    };

    // The setup until Init has built the bones from it; empty after.
    std::vector<BoneSetup> setup_;
    BindFrame bind_ = BindFrame::Joint;
    std::vector<Bone> bones_;
    std::vector<Matrix2D> inverseBind_;
    std::uint64_t bindStamp_ = 0;
    // Every bone's angle, cosine and sine for the pass in progress, sized by
    // Init: gathered in one pass so that the trigonometry runs vectorised.
    std::vector<float> angles_;
    std::vector<float> cos_;
    std::vector<float> sin_;
    // 1 for each bone a partial pass recomputes, from its first bone on.
    std::vector<std::uint8_t> below_;
    std::vector<Scale2D> scales_;
    std::vector<float> lengths_;
    // Every bone's, or empty while no bone is ComposedApart: the usual pass
    // then runs as it would without them.
    std::vector<Composition> apart_;
    std::vector<bool> hasChildren_;
};

}  // namespace skm
