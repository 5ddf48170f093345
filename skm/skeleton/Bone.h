#pragma once

#include <cstdint>

#include "skm/skeleton/Matrix2D.h"

namespace skm {

// The input half of a bone: where it hangs and how it is turned.
struct BoneSetup {
    std::int32_t parent;  // index of the parent bone; -1 for the root
    float x;              // joint offset from the parent's joint, in the parent's world frame
    float y;
    float angle;          // radians, relative to the parent's frame
    float scaleX = 1.0f;  // along the bone's own axes, after its rotation; its children
    float scaleY = 1.0f;  // inherit it, offsets and all
    // How far along its own x axis the bone ends, where inverse kinematics
    // reaches with it and its tip line is drawn to; negative where none is
    // given (the end is then its first child's joint, or one unit along).
    float length = -1.0f;
    // Radians the bone's y axis is turned beyond its x axis (a shear): 0 for
    // perpendicular axes.
    float skew = 0.0f;
    // Which of its parent's transform the bone takes. Without translation its
    // offset is a world position; without rotation its angle is the world's,
    // less nothing the parent turned; without scale it keeps its own scale and
    // takes only its parent's position and (as set) direction; and, so
    // taking the direction of a mirrored parent, it is mirrored too unless it
    // does not inherit reflection.
    bool inheritTranslation = true;
    bool inheritRotation = true;
    bool inheritScale = true;
    bool inheritReflection = true;
};

// Without padding: rigs are compared byte for byte.
static_assert(sizeof(BoneSetup) == 8 * sizeof(float) + 4 * sizeof(bool),
              "a bone's setup has no padding");

// Whether a bone is composed other than as its parent's transform times its
// own unskewed one.
constexpr bool ComposedApart(const BoneSetup& b) {
    return b.skew != 0.0f || !b.inheritTranslation || !b.inheritRotation || !b.inheritScale ||
           !b.inheritReflection;
}

// The rest frame a bone's vertices are bound in, whose inverse is the
// bone's inverse bind matrix. The joint's (at the bone's joint, turned as
// its parent): the bone's own rest angle and scale then turn and scale its
// vertices even at rest, as the built-in rig has it. Or the bone's own
// world frame: every vertex stays at rest where it is given, and each bone
// carries it from that frame, as most editors bind.
enum class BindFrame : std::uint8_t { Joint, World };

// A bone's scale along its own x and y axes.
struct Scale2D {
    float x = 1.0f;
    float y = 1.0f;
};

// Exactly one cache line, aligned to one, so that reading a bone's world
// matrix (as skinning does for every influence) touches a single line.
struct alignas(64) Bone {
    std::int32_t parent;  // index of the parent bone; -1 for the root
    float x;              // joint offset from the parent's joint, in the parent's world frame;
    float y;              // for the root, from the world origin in world axes
    float angle;          // radians, relative to the parent's frame, counter-clockwise positive

    // Outputs of CSkeleton::UpdateTransforms. Both share one translation
    // column, the joint's world position. `joint` keeps the parent's
    // orientation; `world` adds the bone's own angle. A bone points along the
    // x axis of its `world` frame.
    Matrix2D joint;
    Matrix2D world;
};

static_assert(sizeof(Bone) == 64, "a bone fills one cache line");

}  // namespace skm
