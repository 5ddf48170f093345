#pragma once

#include <cstddef>

#include "skm/rig/Rig.h"
#include "skm/skeleton/WorldBounds.h"

namespace skm {

// The world box a rig's drawing covers: its joints, bone ends and skinned
// vertices in the rest pose, and wherever its clips (with its constraints)
// take them. A clip is sampled 30 times a second, at most 60 times; a rig
// whose clips would take more work than kFramingWork together is sampled
// less, its clips sharing the poses: a framing, not a guarantee.

// The work the framing's poses take together, counted as vertices skinned
// (a bone posed counts as kFramingWorkABone, a clip's timeline sampled as
// one): about a twentieth of a second of posing in an optimised build,
// whatever the rig.
inline constexpr double kFramingWork = 5e6;
inline constexpr double kFramingWorkABone = 4.0;

struct RigFraming {
    WorldBounds bounds;     // of what was finite
    std::size_t poses = 0;  // posed and measured, the rest pose included
    // How far from the origin the farthest finite coordinate lies.
    double reach = 0.0;
    // The first pose in which a joint, a bone's end or a vertex was not
    // finite: the clip (-1 for the rest pose) and its time, and the bone, or
    // else the vertex.
    bool finite = true;
    int clip = -1;
    double time = 0.0;
    int bone = -1;
    int vertex = -1;
};

// The rig's rest pose and its clips' poses, sampled as above, measured.
RigFraming FrameRig(const Rig& rig);

// FrameRig's bounds.
WorldBounds RigBounds(const Rig& rig);

// How many times FrameRig has run in this process, so that a caller's reuse
// of its framing can be seen.
std::size_t FramingsMade();

}  // namespace skm
