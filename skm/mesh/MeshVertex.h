#pragma once

#include <cstdint>

namespace skm {

// A vertex bound to up to four bones. Only the first `influenceCount` slots
// of `boneIndex` and `weight` are in use; weights are used as stored, not
// normalised, and need not sum to 1.
struct MeshVertex {
    float x;  // bind position: where the vertex lies in the rest pose, world units
    float y;
    float skinnedX;  // position in the current pose, from the last Update
    float skinnedY;
    std::int32_t boneIndex[4];
    float weight[4];
    std::int32_t influenceCount;
};

}  // namespace skm
