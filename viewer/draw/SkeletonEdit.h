#pragma once

#include "skm/skeleton/Skeleton.h"
#include "viewer/draw/IDraw.h"
#include "viewer/draw/View.h"

namespace skm {

// The skeleton as the editor shows it: a skeleton that draws itself
// (DrawSkeleton).
class CSkeletonEdit : public CSkeleton {
public:
    using CSkeleton::CSkeleton;

    // Draws the skeleton through `draw` at the fixed view.
    void Render(IDraw& draw) const;
    // The same, every point mapped through `view`.
    void Render(IDraw& draw, const View& view) const;
};

}  // namespace skm
