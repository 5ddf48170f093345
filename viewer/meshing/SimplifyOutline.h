#pragma once

#include <vector>

#include "viewer/meshing/Outline.h"

namespace skm {

// The rings with fewer points, each point kept one of the ring's own and
// every point dropped within `tolerance` pixels of the ring that replaces it
// (Douglas-Peucker on each ring). Where a shortened ring would touch or
// cross itself or another ring, or pass over a whole other ring, points are
// put back until none does, so the rings keep the traced rings' nesting. Every ring keeps at least three
// points and its area's sign. `tolerance` is at least 0.
std::vector<Ring> SimplifyOutline(const std::vector<Ring>& rings, double tolerance);

}  // namespace skm
