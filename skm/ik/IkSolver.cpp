#include "skm/ik/IkSolver.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace skm {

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

// The world angle of the frame a bone's angle is measured from. A bone that
// does not inherit rotation is turned by its angle less its parent's
// direction r, inside its parent's frame where it inherits scale: the
// world's frame, or under a mirrored parent (whose frame turns it the other
// way) one at 2r; where it does not inherit scale, the world's.
float FrameAngle(const CSkeleton& skeleton, std::size_t bone, float r) {
    const std::int32_t parent = skeleton.Bones()[bone].parent;
    if (skeleton.InheritsRotation(bone)) return r;
    if (parent < 0) return 0.0f;  // a root: the world's frame
    const Matrix2D& p = skeleton.Bones()[static_cast<std::size_t>(parent)].world;
    const bool mirrored = p.m00 * p.m11 - p.m01 * p.m10 < 0.0f;
    return skeleton.InheritsScale(bone) && mirrored ? 2.0f * r : 0.0f;
}

float ParentAngle(const CSkeleton& skeleton, std::size_t bone) {
    const std::int32_t parent = skeleton.Bones()[bone].parent;
    if (parent < 0) return 0.0f;
    return FrameAngle(skeleton, bone,
                      WorldAngle(skeleton.Bones()[static_cast<std::size_t>(parent)].world));
}

// The way a bone's angle turns it in the world: +1 counter-clockwise, -1
// clockwise where a mirroring scale above it (a character flipped to face
// the other way) reverses its parent's frame. Its joint frame has the
// parent's axes, and their determinant's sign is the chain's handedness,
// whatever the angles. A world angle a, measured in that frame, is then
// ParentAngle + sign * a.
float TurnSign(const CSkeleton& skeleton, std::size_t bone) {
    // Its own axes, turned by its angle alone.
    if (!skeleton.InheritsRotation(bone) && !skeleton.InheritsScale(bone)) return 1.0f;
    const Matrix2D& m = skeleton.Bones()[bone].joint;
    return m.m00 * m.m11 - m.m01 * m.m10 < 0.0f ? -1.0f : 1.0f;
}

// Whether a bone's own scale flips its x axis, and so the direction of
// what it carries, half a turn round.
bool FlipsX(const CSkeleton& skeleton, std::size_t bone) {
    const auto scales = skeleton.Scales();
    return !scales.empty() && scales[bone].x < 0.0f;
}

// The direction of a point of a bone's frame, as its angle turns it: a
// negative scale of the bone's own mirrors the point first. (A scale's size
// is left out, as everywhere here.)
float DirectionIn(const CSkeleton& skeleton, std::size_t bone, Point2D p) {
    const auto scales = skeleton.Scales();
    if (!scales.empty()) {
        if (scales[bone].x < 0.0f) p.x = -p.x;
        if (scales[bone].y < 0.0f) p.y = -p.y;
    }
    return std::atan2(p.y, p.x);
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

bool HasLength(const CSkeleton& skeleton, std::size_t bone) {
    const auto lengths = skeleton.Lengths();
    return bone < lengths.size() && lengths[bone] >= 0.0f;
}

// The point of a bone's frame it aims at a target: its end, or its x axis
// where its length is 0.
Point2D AimedPoint(const CSkeleton& skeleton, std::size_t bone) {
    const Point2D end = BoneEnd(skeleton, bone);
    return HasLength(skeleton, bone) && end.x == 0.0f ? Point2D{1.0f, 0.0f} : end;
}

}  // namespace

Point2D BoneEnd(const CSkeleton& skeleton, std::size_t bone) {
    if (HasLength(skeleton, bone)) return {skeleton.Lengths()[bone], 0.0f};
    const auto bones = skeleton.Bones();
    if (bone >= bones.size()) return {1.0f, 0.0f};
    for (std::size_t i = bone + 1; i < bones.size(); ++i) {
        if (bones[i].parent == static_cast<std::int32_t>(bone)) return {bones[i].x, bones[i].y};
    }
    return {1.0f, 0.0f};
}

bool SolveAim(CSkeleton& skeleton, std::size_t bone, Point2D target, float mix) {
    if (bone >= skeleton.Bones().size()) return false;
    const Bone& b = skeleton.Bones()[bone];
    const Point2D end = AimedPoint(skeleton, bone);
    const Point2D to = Minus(target, JointOf(b));
    if (Length(end) == 0.0f || Length(to) == 0.0f || !Finite(to)) return true;
    // The world direction the bone's angle must give, then the angle in
    // its parent's frame, turning the way that frame turns.
    const float sign = TurnSign(skeleton, bone);
    const float world = std::atan2(to.y, to.x) - sign * DirectionIn(skeleton, bone, end);
    MixTowards(skeleton, bone, sign * (world - ParentAngle(skeleton, bone)), mix);
    skeleton.UpdateTransformsBelow(bone);
    return true;
}

bool SolveTwoBone(CSkeleton& skeleton, std::size_t parent, std::size_t child, Point2D target,
                  int bend, float mix) {
    if (parent >= skeleton.Bones().size() || child >= skeleton.Bones().size()) return false;
    const Bone& a = skeleton.Bones()[parent];
    const Bone& b = skeleton.Bones()[child];
    const Point2D root = JointOf(a);
    const Point2D elbow = JointOf(b);
    const Point2D endInChild = BoneEnd(skeleton, child);
    const Point2D end = TransformPoint(b.world, endInChild);
    const float upper = Length(Minus(elbow, root));
    const float lower = Length(Minus(end, elbow));
    if (!Finite(target) || !Finite(root) || !Finite(end)) return true;
    if (upper == 0.0f) {  // the child's joint is the parent's: the child alone reaches
        return SolveAim(skeleton, child, target, mix);
    }
    // Each bone's angle turns the way its parent's frame does: a chain
    // under a mirroring scale solves as the mirror image of one without.
    const float sign = TurnSign(skeleton, parent);
    const float childSign = TurnSign(skeleton, child);
    const float elbowIn = DirectionIn(skeleton, parent, {b.x, b.y});
    if (lower == 0.0f) {  // the child's end is its joint: the parent aims the joint
        const float world = std::atan2(target.y - root.y, target.x - root.x) - sign * elbowIn;
        if (Length(Minus(target, root)) > 0.0f) {
            MixTowards(skeleton, parent, sign * (world - ParentAngle(skeleton, parent)), mix);
            skeleton.UpdateTransformsBelow(parent);
        }
        if (HasLength(skeleton, child)) SolveAim(skeleton, child, target, mix);
        return true;
    }
    const Point2D to = Minus(target, root);
    const float distance = Length(to);
    // On the root joint the target has no direction: keep the chain's own.
    const float towards =
        distance > 0.0f ? std::atan2(to.y, to.x) : std::atan2(elbow.y - root.y, elbow.x - root.x);
    const float reach = std::clamp(distance, std::fabs(upper - lower), upper + lower);
    // The bend is the chain's own: mirrored, counter-clockwise in it is
    // clockwise in the world.
    const float side = (bend < 0 ? -1.0f : 1.0f) * sign;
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
    const float parentWorld = upperWorld - sign * elbowIn;
    const float childWorld = lowerWorld - childSign * DirectionIn(skeleton, child, endInChild);
    const float above = ParentAngle(skeleton, parent);
    MixTowards(skeleton, parent, sign * (parentWorld - above), mix);
    // The child's angle is measured from the parent's frame as it now is:
    // its x axis, which the parent's own flip turns half round.
    float parentNow = above + sign * skeleton.Bones()[parent].angle;
    if (FlipsX(skeleton, parent)) parentNow += sign * kPi;
    MixTowards(skeleton, child, childSign * (childWorld - FrameAngle(skeleton, child, parentNow)),
               mix);
    skeleton.UpdateTransformsBelow(parent);
    return true;
}

int SolveChain(CSkeleton& skeleton, std::span<const std::size_t> chain, Point2D target,
               int iterations, float tolerance) {
    for (const std::size_t bone : chain) {
        if (bone >= skeleton.Bones().size()) return -1;
    }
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
            // A turn in the world; the angle turns the way the bone's
            // parent frame does.
            skeleton.Angle(bone) += TurnSign(skeleton, bone) * turn;
            skeleton.UpdateTransformsBelow(bone);
        }
    }
    return iterations;
}

}  // namespace skm
