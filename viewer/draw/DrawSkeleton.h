#pragma once

#include "skm/skeleton/Skeleton.h"
#include "viewer/draw/IDraw.h"
#include "viewer/draw/View.h"

namespace skm {

// Half the side, in pixels, of the square drawn on every joint.
inline constexpr float JOINT_HALF_EXTENT = 5.0f;

// The skeleton as the editor shows it, through `draw`, every point mapped
// through `view`: every joint a white square, every bone but the root a
// white line from its parent's joint to its own, and every bone without
// children a white tip line from its joint to its tip (CSkeleton::TipOf).
// The root's square first; then, bone by bone, its line and its square;
// then every tip line. Asks for the screen size once, and not at all when
// there are no bones. Allocates nothing.
void DrawSkeleton(IDraw& draw, const CSkeleton& skeleton, const View& view);

}  // namespace skm
