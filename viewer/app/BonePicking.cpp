#include "viewer/app/BonePicking.h"

#include <cmath>
#include <numbers>

#include "skm/ik/IkSolver.h"

namespace skm {

namespace {

constexpr float kWidth = 800.0f;
constexpr float kHeight = 600.0f;

constexpr ScreenPoint kCentre = ScreenCentre(kWidth, kHeight);

ScreenPoint JointOnScreen(const Bone& bone, const View& view) {
    return view.ToScreen(kCentre, bone.joint.m02, bone.joint.m12);
}

float DistanceToSegment(ScreenPoint p, ScreenPoint a, ScreenPoint b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    t = std::fmax(0.0, std::fmin(1.0, t));
    return static_cast<float>(std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
}

float Wrap(double angle) {
    constexpr double kTurn = 2.0 * std::numbers::pi;
    angle = std::remainder(angle, kTurn);  // in [-pi, pi]
    if (angle <= -std::numbers::pi) angle += kTurn;
    return static_cast<float>(angle);
}

}  // namespace

Point2D ToWorld(ScreenPoint p, const View& view) {
    const WorldPoint w = view.ToWorld(kCentre, p);
    return {w.x, w.y};
}

int PickBone(const CSkeleton& skeleton, ScreenPoint at, const View& view) {
    const auto bones = skeleton.Bones();
    // A joint's square covers the lines that meet there: a press on it
    // means its bone, the square drawn last (on top) where several overlap.
    for (std::size_t i = bones.size(); i-- > 0;) {
        const ScreenPoint joint = JointOnScreen(bones[i], view);
        if (std::fabs(at.x - joint.x) <= JOINT_HALF_EXTENT &&
            std::fabs(at.y - joint.y) <= JOINT_HALF_EXTENT)
            return static_cast<int>(i);
    }
    int best = -1;
    float bestDistance = PICK_RADIUS;
    // In drawing order, so that `<=` gives a tie to what is drawn on top.
    const auto consider = [&](float distance, std::size_t owner) {
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(owner);
        }
    };
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const ScreenPoint joint = JointOnScreen(bones[i], view);
        if (i > 0) {
            const auto parent = static_cast<std::size_t>(bones[i].parent);
            consider(DistanceToSegment(at, JointOnScreen(bones[parent], view), joint), parent);
        }
        consider(std::hypot(at.x - joint.x, at.y - joint.y), i);
    }
    const auto& hasChildren = skeleton.HasChildren();
    for (std::size_t i = 0; i < bones.size() && i < hasChildren.size(); ++i) {
        if (hasChildren[i]) continue;
        const Point2D tip = TransformPoint(bones[i].world, skeleton.TipOf(i));
        const ScreenPoint end = view.ToScreen(kCentre, tip.x, tip.y);
        consider(DistanceToSegment(at, JointOnScreen(bones[i], view), end), i);
    }
    return best;
}

float DirectionFromJoint(const CSkeleton& skeleton, int bone, ScreenPoint at, const View& view) {
    const Bone& b = skeleton.Bones()[static_cast<std::size_t>(bone)];
    const Point2D target = ToWorld(at, view);
    return static_cast<float>(std::atan2(static_cast<double>(target.y) - b.joint.m12,
                                         static_cast<double>(target.x) - b.joint.m02));
}

float BoneDirection(const CSkeleton& skeleton, int bone) {
    const Bone& b = skeleton.Bones()[static_cast<std::size_t>(bone)];
    return static_cast<float>(std::atan2(b.world.m10, b.world.m00));
}

float AngleToPointAt(const CSkeleton& skeleton, int bone, ScreenPoint at, float offset,
                     const View& view) {
    const Bone& b = skeleton.Bones()[static_cast<std::size_t>(bone)];
    // The joint frame keeps the parent's axes: the bone's angle is measured
    // from the parent's direction (from the world x axis for the root), and
    // turns the way that frame does, clockwise where a negative scale above
    // mirrors it. The bone's own flip of x turns its line half round.
    double parentDirection = b.parent < 0 ? 0.0 : std::atan2(b.joint.m10, b.joint.m00);
    double sign = b.joint.m00 * b.joint.m11 - b.joint.m01 * b.joint.m10 < 0.0f ? -1.0 : 1.0;
    // A bone that does not inherit its parent's rotation is turned from the
    // world's x axis; inside a mirrored parent's frame (inheriting scale)
    // from twice the parent's direction, the way that frame turns.
    const auto i = static_cast<std::size_t>(bone);
    if (b.parent >= 0 && !skeleton.InheritsRotation(i)) {
        if (!skeleton.InheritsScale(i)) sign = 1.0;
        parentDirection = skeleton.InheritsScale(i) && sign < 0.0 ? 2.0 * parentDirection : 0.0;
    }
    double angle = sign * (static_cast<double>(DirectionFromJoint(skeleton, bone, at, view)) -
                           offset - parentDirection);
    const auto scales = skeleton.Scales();
    if (!scales.empty() && scales[static_cast<std::size_t>(bone)].x < 0.0f)
        angle -= std::numbers::pi;
    return Wrap(angle);
}

float DistanceFromJoint(const CSkeleton& skeleton, int bone, ScreenPoint at, const View& view) {
    const ScreenPoint joint = JointOnScreen(skeleton.Bones()[static_cast<std::size_t>(bone)], view);
    return std::hypot(at.x - joint.x, at.y - joint.y);
}

int PickBoneEnd(const CSkeleton& skeleton, ScreenPoint at, const View& view) {
    int best = -1;
    float nearest = PICK_RADIUS;
    const auto bones = skeleton.Bones();
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const Point2D end = TransformPoint(bones[i].world, BoneEnd(skeleton, i));
        const ScreenPoint p = view.ToScreen(kCentre, end.x, end.y);
        const float d = std::hypot(p.x - at.x, p.y - at.y);
        if (d <= nearest) {
            nearest = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

}  // namespace skm
