#pragma once

#include <cstdint>

namespace skm {

// Three vertex indices of a mesh. The mesh draws its triangles' edges, so a
// reader sees the surface that linear blend skinning bends.
struct MeshTriangle {
    std::int32_t v[3];
};

}  // namespace skm
