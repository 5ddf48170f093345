#pragma once

#include <cstddef>
#include <vector>

#include "skm/anim/Clip.h"
#include "skm/mesh/MeshVertex.h"
#include "skm/skeleton/Bone.h"
#include "tests/support/CharacterClip.h"

namespace skm {

// Deterministic random inputs shared by every implementation under test, so
// that all of them compute the same numbers.

// A random tree of `bones` bones in parent-before-child order: each bone hangs
// from a uniformly chosen earlier bone, with an offset of 0.5 to 2 units and
// an angle anywhere in a full turn.
std::vector<BoneSetup> RandomTree(std::size_t bones, unsigned seed);

// `count` vertices within 10 units of the origin, each bound to `influences`
// bones chosen among `bones`, with weights that sum to 1.
std::vector<MeshVertex> RandomVertices(std::size_t count, int influences, std::size_t bones,
                                       unsigned seed);

// New random angles for the posed frame, in the same order as the bones.
std::vector<float> RandomAngles(std::size_t bones, unsigned seed);

}  // namespace skm
