#pragma once

#include <cstddef>
#include <span>

#include "skm/Export.h"
#include "skm/skeleton/Matrix2D.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

// The solutions, in angles only: offsets (and so the distances between
// joints) and lengths are left as they are. Each works on the skeleton's
// current transforms (every bone's must be), sets the angles of the bones it
// solves and recomputes the transforms of those bones and the bones below
// them alone (UpdateTransformsBelow): the rest stay as they are. Every
// input, however degenerate (a target on the root joint, bones of zero
// length, non-finite positions), gives finite angles: the bones then keep
// the angles they had.
//
// A bone's end, what reaches for the target: its length along its x axis
// where it has one; else the joint of its first child, or, for a bone
// without children, the end of its tip line, one unit along its x axis. A
// bone with a length aims its x axis, even where the length is 0: a child
// of length 0 in a two-bone chain then points its x axis at the target once
// its parent has aimed its joint there.
//
// Each takes bones of the skeleton's: given a bone at or past
// Bones().size(), in every build, it returns false (SolveChain -1) and
// changes nothing.
//
// Every solution works in the chain's own handedness: under a mirroring
// scale (a character flipped to face the other way), where an angle turns
// its bone clockwise in the world, it is the mirror image of the solution
// unflipped, and still reaches the target. Counter-clockwise, below, is as
// the chain's parent frame turns.

// The point a bone's end is at, in the bone's own frame (for a bone past
// the skeleton's, which has no length and no child, one unit along).
SKM_EXPORT Point2D BoneEnd(const CSkeleton& skeleton, std::size_t bone);

// `bone` turned so that its end points at `target` (world), mixed from its
// current angle by `mix` (0 leaves it, 1 points it).
SKM_EXPORT bool SolveAim(CSkeleton& skeleton, std::size_t bone, Point2D target, float mix);

// `parent` and its child `child` turned so that the child's end reaches
// `target`, by the law of cosines: with `bend` +1 the chain bends
// counter-clockwise at the child's joint, with -1 clockwise, whatever the
// pose before. A target out of reach straightens the chain towards it; one
// nearer than the chain can fold folds it fully.
SKM_EXPORT bool SolveTwoBone(CSkeleton& skeleton, std::size_t parent, std::size_t child,
                             Point2D target, int bend, float mix);

// A chain of bones, each the parent of the next (`chain` from the root
// end), turned by cyclic coordinate descent so that the last bone's end
// reaches `target`: at most `iterations` sweeps from the end inwards, each
// bone in turn aimed so that the end lies on the line to the target;
// stopping early once the end is within `tolerance`. Allocates nothing.
// Gives the sweeps it took, or -1 for a chain naming a bone past the skeleton.
SKM_EXPORT int SolveChain(CSkeleton& skeleton, std::span<const std::size_t> chain, Point2D target,
                          int iterations = 16, float tolerance = 1e-4f);

}  // namespace skm
