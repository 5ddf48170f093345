/*
 * Moves bone values between the rest setup, the skeleton and flat arrays of BoneLocal, and blends
 * two such arrays. A fade reads the pose on screen with ReadPose, mixes it with a sampled one in
 * MixPoses and writes the result back with ApplyPose. Sizes are compared before the first write.
 */
#include "skm/anim/Pose.h"

namespace skm {

bool RestPose(std::span<const BoneSetup> rest, std::span<BoneLocal> out) {
    if (out.size() != rest.size()) return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        out[i] = {rest[i].angle,  rest[i].x,      rest[i].y,
                  rest[i].scaleX, rest[i].scaleY, rest[i].skew};
    }
    return true;
}

bool ReadPose(const CSkeleton& skeleton, std::span<BoneLocal> out) {
    const auto bones = skeleton.Bones();
    const auto scales = skeleton.Scales();
    if (out.size() != bones.size()) return false;
    for (std::size_t i = 0; i < bones.size(); ++i) {
        // The scales may be fewer than the bones, or none; a default Scale2D then stands in.
        const Scale2D k = i < scales.size() ? scales[i] : Scale2D{};
        out[i] = {bones[i].angle, bones[i].x, bones[i].y, k.x, k.y, skeleton.SkewOf(i)};
    }
    return true;
}

bool ApplyPose(std::span<const BoneLocal> pose, CSkeleton& skeleton) {
    if (pose.size() != skeleton.Bones().size()) return false;
    // A skeleton that already has scales gets them written even when the pose's are all 1, or its
    // old ones would show through. The same goes for skews below.
    bool scaled = !skeleton.Scales().empty();
    for (const BoneLocal& b : pose) scaled = scaled || b.scaleX != 1.0f || b.scaleY != 1.0f;
    bool skewed = skeleton.ComposesApart();
    for (const BoneLocal& b : pose) skewed = skewed || b.skew != 0.0f;
    for (std::size_t i = 0; i < pose.size(); ++i) {
        skeleton.Angle(i) = pose[i].angle;
        skeleton.OffsetX(i) = pose[i].x;
        skeleton.OffsetY(i) = pose[i].y;
    }
    if (scaled) {
        for (std::size_t i = 0; i < pose.size(); ++i)
            skeleton.Scale(i) = {pose[i].scaleX, pose[i].scaleY};
    }
    if (skewed) {
        for (std::size_t i = 0; i < pose.size(); ++i) skeleton.Skew(i) = pose[i].skew;
    }
    // Once, after the last input is set, so that no transform is computed from a half-written
    // pose.
    skeleton.UpdateTransforms();
    return true;
}

namespace {

float Mix(float from, float to, float weight) { return from + (to - from) * weight; }

}  // namespace

bool MixPoses(std::span<const BoneLocal> from, std::span<const BoneLocal> to, float weight,
              std::span<BoneLocal> out) {
    if (from.size() != to.size() || out.size() != to.size()) return false;
    // The ends are copied because the formula can miss them in floats: from 100000000 to 1 at
    // weight 1 it gives 0. A weight outside 0 to 1 is held at the nearer end.
    if (weight <= 0.0f) {
        for (std::size_t i = 0; i < to.size(); ++i) out[i] = from[i];
        return true;
    }
    if (weight >= 1.0f) {
        for (std::size_t i = 0; i < to.size(); ++i) out[i] = to[i];
        return true;
    }
    for (std::size_t i = 0; i < to.size(); ++i) {
        out[i] = {
            Mix(from[i].angle, to[i].angle, weight),   Mix(from[i].x, to[i].x, weight),
            Mix(from[i].y, to[i].y, weight),           Mix(from[i].scaleX, to[i].scaleX, weight),
            Mix(from[i].scaleY, to[i].scaleY, weight), Mix(from[i].skew, to[i].skew, weight)};
    }
    return true;
}

}  // namespace skm
