/*
 * Draws a skeleton in its current pose, reading the bones' frames without changing them. One pass
 * links each joint to its parent's, and a second adds tip lines for bones that have no children.
 */
#include "viewer/draw/DrawSkeleton.h"

namespace skm {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;

}  // namespace

void DrawSkeleton(IDraw& draw, const CSkeleton& skeleton, const View& view) {
    const auto bones = skeleton.Bones();
    // The root is read as bones[0] below, so an empty skeleton must leave here.
    if (bones.empty()) return;

    float width = 0.0f;
    float height = 0.0f;
    draw.GetScreenSize(width, height);
    const ScreenPoint centre = ScreenCentre(width, height);
    // A bone's position is its joint frame's translation column.
    const auto jointOf = [&](const Bone& bone) {
        return view.ToScreen(centre, bone.joint.m02, bone.joint.m12);
    };

    const ScreenPoint root = jointOf(bones[0]);
    draw.DrawRect(root.x, root.y, JOINT_HALF_EXTENT, JOINT_HALF_EXTENT, kWhite);

    // Starts past the root, which has no parent to link to; every later bone needs a valid parent
    // index.
    for (std::size_t i = 1; i < bones.size(); ++i) {
        const ScreenPoint from = jointOf(bones[static_cast<std::size_t>(bones[i].parent)]);
        const ScreenPoint to = jointOf(bones[i]);
        draw.DrawLine(from.x, from.y, to.x, to.y, kWhite);
        draw.DrawRect(to.x, to.y, JOINT_HALF_EXTENT, JOINT_HALF_EXTENT, kWhite);
    }

    const std::vector<bool>& hasChildren = skeleton.HasChildren();
    for (std::size_t j = 0; j < hasChildren.size(); ++j) {
        if (hasChildren[j]) continue;
        const ScreenPoint from = jointOf(bones[j]);
        // The tip is given in the bone's own frame, so the world transform must place it before
        // the view maps it.
        const Point2D tip = TransformPoint(bones[j].world, skeleton.TipOf(j));
        const ScreenPoint to = view.ToScreen(centre, tip.x, tip.y);
        draw.DrawLine(from.x, from.y, to.x, to.y, kWhite);
    }
}

}  // namespace skm
