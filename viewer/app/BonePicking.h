#pragma once

#include "skm/skeleton/Skeleton.h"
#include "viewer/draw/DrawSkeleton.h"
#include "viewer/draw/MapToScreen.h"
#include "viewer/draw/View.h"

namespace skm {

// Which bone a press on the 800 x 600 scene means, and how a bone turns to
// point somewhere: the geometry of posing with the mouse, through the view
// the scene is drawn with (the fixed one unless given).

// How near, in pixels, a press must come to something of a bone to pick it.
inline constexpr float PICK_RADIUS = 6.0f;

// The world point under a point of the 800 x 600 scene: the view undone.
Point2D ToWorld(ScreenPoint p, const View& view = {});

// The bone whose joint square `at` lies on, the one drawn later (on top)
// where squares overlap; else the bone whose drawing passes nearest `at`,
// within PICK_RADIUS, or -1. A bone's drawing is what turns with it: its
// joint square, the line from its joint to each child's joint, and its tip
// line when it has no child. Where two lie equally near, the one drawn
// later (on top) wins.
int PickBone(const CSkeleton& skeleton, ScreenPoint at, const View& view = {});

// The angle, relative to its parent, that makes `bone` point from its joint
// straight at `at`, less `offset` radians: the bone's world direction is
// then the direction to `at` minus `offset`. Angles are in (-pi, pi].
float AngleToPointAt(const CSkeleton& skeleton, int bone, ScreenPoint at, float offset = 0.0f,
                     const View& view = {});

// The direction, in radians counter-clockwise from the world x axis, from
// `bone`'s joint to `at`; and the bone's own direction, from its world axes.
float DirectionFromJoint(const CSkeleton& skeleton, int bone, ScreenPoint at,
                         const View& view = {});
float BoneDirection(const CSkeleton& skeleton, int bone);

// Distance in pixels from `bone`'s joint to `at`.
float DistanceFromJoint(const CSkeleton& skeleton, int bone, ScreenPoint at, const View& view = {});

// The bone whose end (its first child's joint, or the end of its tip line)
// lies nearest `at`, within PICK_RADIUS, or -1; the later on a tie.
int PickBoneEnd(const CSkeleton& skeleton, ScreenPoint at, const View& view = {});

}  // namespace skm
