/*
 * Draws a skeleton's joints, bones and tips through an IDraw, from the transforms the base class
 * last computed. Init has to succeed first, since it also fills the flags that decide which bones
 * get a tip line. Render only reads, so an angle changed without UpdateTransforms still shows at
 * its old place.
 */
#include "skm/skeleton/SkeletonEdit.h"

#include "skm/skeleton/HeapBlock.h"

namespace skm {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;

}  // namespace

std::size_t CSkeletonEdit::HeapBytes(std::size_t bones, bool scaled, bool lengths, bool apart) {
    // A vector of flags holds them a bit each, in whole words.
    constexpr std::size_t kWordBits = 8 * sizeof(unsigned long);
    // Rounded up to whole words: with 64-bit words, 5 bones take one and 65 take two.
    return CSkeleton::HeapBytes(bones, scaled, lengths, apart) +
           HeapBlockBytes<unsigned long>((bones + kWordBits - 1) / kWordBits);
}

bool CSkeletonEdit::Init() {
    // A refused or repeated Init stops here, so the flags are never appended twice.
    if (!CSkeleton::Init()) return false;
    const auto bones = Bones();
    hasChildren_.reserve(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        hasChildren_.push_back(false);
        // For REST_POSE the flags end as true, true, true, false, false: bones 3 and 4 are the
        // tips.
        const std::int32_t parent = bones[i].parent;
        // The base's transform pass has already asserted that every parent
        // comes before its child, so the parent's flag exists.
        if (parent != -1) hasChildren_[static_cast<std::size_t>(parent)] = true;
    }
    return true;
}

Point2D CSkeletonEdit::TipOf(std::size_t bone) const {
    const auto lengths = Lengths();
    // A length of 0 is kept, and its tip line shrinks to a point.
    return {lengths.empty() || lengths[bone] < 0.0f ? 1.0f : lengths[bone], 0.0f};
}

void CSkeletonEdit::Render(IDraw& draw) const { Render(draw, View{}); }

void CSkeletonEdit::Render(IDraw& draw, const View& view) const {
    const auto bones = Bones();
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

    // Starts at 1: the root's parent is -1, which would index out of range.
    for (std::size_t i = 1; i < bones.size(); ++i) {
        const ScreenPoint from = jointOf(bones[static_cast<std::size_t>(bones[i].parent)]);
        const ScreenPoint to = jointOf(bones[i]);
        draw.DrawLine(from.x, from.y, to.x, to.y, kWhite);
        draw.DrawRect(to.x, to.y, JOINT_HALF_EXTENT, JOINT_HALF_EXTENT, kWhite);
    }

    for (std::size_t j = 0; j < hasChildren_.size(); ++j) {
        if (hasChildren_[j]) continue;
        const ScreenPoint from = jointOf(bones[j]);
        const Point2D tip = TransformPoint(bones[j].world, TipOf(j));
        const ScreenPoint to = view.ToScreen(centre, tip.x, tip.y);
        draw.DrawLine(from.x, from.y, to.x, to.y, kWhite);
    }
}

}  // namespace skm
