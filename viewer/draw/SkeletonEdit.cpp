/*
 * Draws a skeleton through DrawSkeleton, at the default View unless the caller gives one.
 */
#include "viewer/draw/SkeletonEdit.h"

#include "viewer/draw/DrawSkeleton.h"

namespace skm {

void CSkeletonEdit::Render(IDraw& draw) const { Render(draw, View{}); }

void CSkeletonEdit::Render(IDraw& draw, const View& view) const { DrawSkeleton(draw, *this, view); }

}  // namespace skm
