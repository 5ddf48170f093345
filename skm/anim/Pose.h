#pragma once

#include <span>

#include "skm/Export.h"
#include "skm/skeleton/Bone.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

// What a clip sets of one bone: its inputs to forward kinematics.
struct BoneLocal {
    float angle;
    float x;
    float y;
    float scaleX;
    float scaleY;
    float skew = 0.0f;  // the y axis's turn beyond the x axis's (BoneSetup)
};

// Every call here that is given a pose (a span of bones, the caller's) takes
// it at the size the other side has, in every build: given one of another
// size, it returns false and writes nothing, neither the pose nor the
// skeleton.

// The rest pose's values, bone by bone; `out` of `rest`'s size.
SKM_EXPORT bool RestPose(std::span<const BoneSetup> rest, std::span<BoneLocal> out);

// The skeleton's inputs as they are now: the pose on screen; `out` of the
// skeleton's size.
SKM_EXPORT bool ReadPose(const CSkeleton& skeleton, std::span<BoneLocal> out);

// Sets the skeleton's inputs from `pose`, of the skeleton's size, and
// recomputes its transforms. Scales are set only where the pose or the
// skeleton has some, so that a pose without them leaves the unscaled
// skeleton as it was; skews likewise.
SKM_EXPORT bool ApplyPose(std::span<const BoneLocal> pose, CSkeleton& skeleton);

// from + (to - from) x weight, value by value: `from` itself at 0 and `to`
// itself at 1, and straight between (angles too: a turn of 2 pi mixes as a
// turn, not as no turn). All three of one size.
SKM_EXPORT bool MixPoses(std::span<const BoneLocal> from, std::span<const BoneLocal> to,
                         float weight, std::span<BoneLocal> out);

}  // namespace skm
