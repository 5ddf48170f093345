#include "ik/IkSolver.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The least interior angle a folded chain keeps at its middle joint, so that
// its bend keeps its sign: past the 1e-3 within which the skeleton snaps a
// sine to 0, which would fold it flat.
constexpr float kFold = 2e-3f;

Point2D JointOf(const Bone& b) { return {b.world.m02, b.world.m12}; }

float Length(Point2D d) { return std::hypot(d.x, d.y); }

Point2D Minus(Point2D a, Point2D b) { return {a.x - b.x, a.y - b.y}; }

// The direction a frame's x axis points in, in the world.
float WorldAngle(const Matrix2D& m) { return std::atan2(m.m10, m.m00); }

// The world angle of the frame a bone's angle is measured from.
float ParentAngle(const CSkeleton& skeleton, std::size_t bone) {
    const std::int32_t parent = skeleton.Bones()[bone].parent;
    return parent < 0 ? 0.0f : WorldAngle(skeleton.Bones()[static_cast<std::size_t>(parent)].world);
}

// An angle in (-pi, pi].
float Wrapped(float angle) {
    const float turns = std::round(angle / (2.0f * kPi));
    float a = angle - turns * 2.0f * kPi;
    if (a <= -kPi) a += 2.0f * kPi;
    if (a > kPi) a -= 2.0f * kPi;
    return a;
}

// The bone's angle moved towards `solved` by `mix`, the short way round, so
// that a solution a whole turn away does not spin the bone.
void MixTowards(CSkeleton& skeleton, std::size_t bone, float solved, float mix) {
    float& angle = skeleton.Angle(bone);
    const float delta = Wrapped(solved - angle);
    if (std::isfinite(delta)) angle += delta * std::clamp(mix, 0.0f, 1.0f);
}

bool Finite(Point2D p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

Point2D BoneEnd(const CSkeleton& skeleton, std::size_t bone) {
    const auto bones = skeleton.Bones();
    for (std::size_t i = bone + 1; i < bones.size(); ++i) {
        if (bones[i].parent == static_cast<std::int32_t>(bone)) return {bones[i].x, bones[i].y};
    }
    return {1.0f, 0.0f};
}

void SolveAim(CSkeleton& skeleton, std::size_t bone, Point2D target, float mix) {
    const Bone& b = skeleton.Bones()[bone];
    const Point2D end = BoneEnd(skeleton, bone);
    const Point2D to = Minus(target, JointOf(b));
    if (Length(end) == 0.0f || Length(to) == 0.0f || !Finite(to)) return;
    const float world = std::atan2(to.y, to.x) - std::atan2(end.y, end.x);
    MixTowards(skeleton, bone, world - ParentAngle(skeleton, bone), mix);
    skeleton.UpdateTransforms();
}

void SolveTwoBone(CSkeleton& skeleton, std::size_t parent, std::size_t child, Point2D target,
                  int bend, float mix) {
    const Bone& a = skeleton.Bones()[parent];
    const Bone& b = skeleton.Bones()[child];
    const Point2D root = JointOf(a);
    const Point2D elbow = JointOf(b);
    const Point2D endInChild = BoneEnd(skeleton, child);
    const Point2D end = TransformPoint(b.world, endInChild);
    const float upper = Length(Minus(elbow, root));
    const float lower = Length(Minus(end, elbow));
    if (!Finite(target) || !Finite(root) || !Finite(end)) return;
    if (upper == 0.0f) {  // the child's joint is the parent's: the child alone reaches
        SolveAim(skeleton, child, target, mix);
        return;
    }
    if (lower == 0.0f) {  // the child's end is its joint: the parent aims the joint
        const float world = std::atan2(target.y - root.y, target.x - root.x) - std::atan2(b.y, b.x);
        if (Length(Minus(target, root)) > 0.0f) {
            MixTowards(skeleton, parent, world - ParentAngle(skeleton, parent), mix);
            skeleton.UpdateTransforms();
        }
        return;
    }
    const Point2D to = Minus(target, root);
    const float distance = Length(to);
    // On the root joint the target has no direction: keep the chain's own.
    const float towards =
        distance > 0.0f ? std::atan2(to.y, to.x) : std::atan2(elbow.y - root.y, elbow.x - root.x);
    const float reach = std::clamp(distance, std::fabs(upper - lower), upper + lower);
    const float side = bend < 0 ? -1.0f : 1.0f;
    // The law of cosines: the angle at the root between the target and the
    // elbow, and the interior angle at the elbow.
    const float atRoot =
        reach > 0.0f ? std::acos(std::clamp(
                           (upper * upper + reach * reach - lower * lower) / (2.0f * upper * reach),
                           -1.0f, 1.0f))
                     : 0.0f;
    const float atElbow = std::clamp(
        std::acos(std::clamp(
            (upper * upper + lower * lower - reach * reach) / (2.0f * upper * lower), -1.0f, 1.0f)),
        kFold, kPi);
    const float upperWorld = towards - side * atRoot;              // root to elbow
    const float lowerWorld = upperWorld + side * (kPi - atElbow);  // elbow to end
    const float parentWorld = upperWorld - std::atan2(b.y, b.x);
    const float childWorld = lowerWorld - std::atan2(endInChild.y, endInChild.x);
    const float above = ParentAngle(skeleton, parent);
    MixTowards(skeleton, parent, parentWorld - above, mix);
    // The child's angle is measured from the parent's frame as it now is.
    const float parentNow = above + skeleton.Bones()[parent].angle;
    MixTowards(skeleton, child, childWorld - parentNow, mix);
    skeleton.UpdateTransforms();
}

int SolveChain(CSkeleton& skeleton, std::span<const std::size_t> chain, Point2D target,
               int iterations, float tolerance) {
    if (chain.empty() || !Finite(target)) return 0;
    const std::size_t last = chain.back();
    const Point2D endInLast = BoneEnd(skeleton, last);
    const auto endNow = [&] { return TransformPoint(skeleton.Bones()[last].world, endInLast); };
    for (int sweep = 0; sweep < iterations; ++sweep) {
        if (Length(Minus(endNow(), target)) <= tolerance) return sweep;
        for (std::size_t k = chain.size(); k-- > 0;) {
            const std::size_t bone = chain[k];
            const Point2D joint = JointOf(skeleton.Bones()[bone]);
            const Point2D toEnd = Minus(endNow(), joint);
            const Point2D toTarget = Minus(target, joint);
            if (Length(toEnd) == 0.0f || Length(toTarget) == 0.0f) continue;
            const float turn =
                Wrapped(std::atan2(toTarget.y, toTarget.x) - std::atan2(toEnd.y, toEnd.x));
            if (!std::isfinite(turn)) continue;
            skeleton.Angle(bone) += turn;
            skeleton.UpdateTransforms();
        }
    }
    return iterations;
}
