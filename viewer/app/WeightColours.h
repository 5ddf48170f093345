#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "skm/mesh/MeshVertex.h"

namespace skm {

// Vertex squares coloured by what drives them: every bone a colour of its
// own, and a vertex the mix of its bones' colours by its weights.

// An opaque ARGB colour for the bone: hues a golden angle apart, so that
// neighbouring indices differ clearly.
std::uint32_t BoneColour(std::size_t bone);

// The sum over the vertex's influences (0 to 4 slots, as skinning counts
// them) of weight x the bone's colour, channel by channel, rounded and held
// to 0..255; opaque. A vertex with no influence is mid grey.
std::uint32_t WeightColour(const MeshVertex& vertex);

std::vector<std::uint32_t> WeightColours(std::span<const MeshVertex> vertices);

}  // namespace skm
