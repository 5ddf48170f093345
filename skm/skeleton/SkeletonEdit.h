#pragma once

#include <vector>

#include "skm/skeleton/Skeleton.h"
#include "viewer/draw/CDraw.h"
#include "viewer/draw/IDraw.h"
#include "viewer/draw/View.h"

namespace skm {

// Half the side, in pixels, of the square drawn on every joint.
inline constexpr float JOINT_HALF_EXTENT = 5.0f;

// The skeleton as the editor shows it: every joint a white square, every
// bone but the root a white line from its parent's joint to its own, and
// every bone without children a white tip line along its own x axis, its
// length long, or one world unit where it has none.
class CSkeletonEdit : public CSkeleton {
public:
    using CSkeleton::CSkeleton;

    // Builds the bones, then one flag per bone: whether any bone hangs from it.
    bool Init() override;

    // Draws the skeleton through `draw` (the program's drawer unless a test
    // passes another): the root's square; then, bone by bone, its line and its
    // square; then every tip line. Asks for the screen size once, and not at
    // all when there are no bones. Allocates nothing.
    void Render(IDraw& draw = g_draw) const;
    // The same, every point mapped through `view`.
    void Render(IDraw& draw, const View& view) const;

    // One flag per bone, true when some bone names it as its parent.
    const std::vector<bool>& HasChildren() const { return hasChildren_; }

    // CSkeleton's, and a flag a bone.
    static std::size_t HeapBytes(std::size_t bones, bool scaled, bool lengths = false,
                                 bool apart = false);

    // Where a bone's tip line ends, in its own frame.
    Point2D TipOf(std::size_t bone) const;

private:
    std::vector<bool> hasChildren_;
};

}  // namespace skm
