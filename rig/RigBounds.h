#pragma once

#include "draw/View.h"
#include "rig/Rig.h"

// The world box a rig's drawing covers: its joints, bone ends and skinned
// vertices in the rest pose, and wherever its clips (with its constraints)
// take them. A clip is sampled 30 times a second, at most 60 times, and
// fewer for a large mesh: a framing, not a guarantee.
WorldBounds RigBounds(const Rig& rig);
