#pragma once

#include <cstddef>

#include "viewer/draw/IDraw.h"

namespace skm {

// The engine's per-frame callbacks, and the one way the keyboard poses the
// skeleton.

// Escape ends the run (true). Otherwise every main-row digit held turns its
// bone by one step: 1 and 2 bone 0, 3 and 4 bone 1, 5 and 6 bone 2, 7 and 8
// bone 3; odd digits counter-clockwise, even ones clockwise. The step is per
// frame, not per second. Keys for bones the rig does not have do nothing.
bool FrameFunc();

// Clears to black, then draws the scene through the program's drawer.
bool RenderFunc();

// The rig's constraints solved on the pose; the skeleton, then the mesh
// skinned and drawn over it, through `draw`.
void RenderScene(IDraw& draw);

// Adds `step` radians to the bone's angle and recomputes every transform;
// where a constraint sets the bone, the status line says so (ExplainPosing).
void RotateBone(std::size_t bone, float step);

}  // namespace skm
