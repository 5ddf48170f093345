#pragma once

#include <cstddef>

#include "skm/crowd/Crowd.h"
#include "skm/rig/Rig.h"
#include "skm/skeleton/Matrix2D.h"

namespace skm {

// The other characters of a crowd, beside the rig's own, sharing g_mesh's
// bind data; empty without --crowd. Reset once g_skeleton is built.
extern CCrowd g_crowd;

// g_crowd made anew: `characters` - 1 instances beside the rig's own, in
// cells spaced by the rig's bounds; none for 1. RunApp calls it once
// g_skeleton is built.
void MakeCrowd(int characters);

// Where the crowd's `instance` stands from the rig's own character, which
// heads the grid: the crowd's cells are spaced by the rig's bounds.
Point2D CrowdOffset(std::size_t instance);

// The most memory a crowd's characters may take together: each owns its
// pose, its skinned positions and its scratch (CCrowd::BytesEach).
inline constexpr std::size_t kMaxCrowdBytes = std::size_t{256} << 20;

// What one character of `rig`'s crowd takes, in bytes.
std::size_t CrowdBytesEach(const Rig& rig);

}  // namespace skm
