#pragma once

#include <cstdint>
#include <vector>

#include "skm/mesh/MeshVertex.h"
#include "skm/skeleton/Bone.h"

namespace skm {

// A small character's bones: a chain 0-1-2-3 and a target bone 4 hanging
// from the root, for the constraints to reach for.
inline const BoneSetup kTree[] = {
    {-1, 0.0f, 0.0f, 0.0f}, {0, 2.0f, 0.0f, 0.1f}, {1, 2.0f, 0.0f, -0.2f},
    {2, 2.0f, 0.0f, 0.3f},  {0, 3.0f, 3.0f, 0.0f},
};

// A vertex bound to bone a alone, or to a and b.
inline MeshVertex Vertex(float x, float y, std::int32_t a, float wa, std::int32_t b = -1,
                         float wb = 0) {
    MeshVertex v{};
    v.x = x;
    v.y = y;
    v.boneIndex[0] = a;
    v.weight[0] = wa;
    v.boneIndex[1] = b;
    v.weight[1] = wb;
    v.influenceCount = b < 0 ? 1 : 2;
    return v;
}

// Eight vertices along the chain, two at each joint, some shared by two
// bones.
inline const std::vector<MeshVertex> kVertices = {
    Vertex(0, 1, 0, 1.0f),
    Vertex(0, -1, 0, 1.0f),
    Vertex(2, 1, 0, 0.3f, 1, 0.7f),
    Vertex(2, -1, 1, 1.0f),
    Vertex(4, 1, 1, 0.5f, 2, 0.5f),
    Vertex(4, -1, 2, 1.0f),
    Vertex(6, 1, 2, 0.25f, 3, 0.75f),
    Vertex(6, -1, 3, 1.0f),
};

}  // namespace skm
