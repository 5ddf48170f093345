#pragma once

#include <cstdint>
#include <span>

namespace skm {

// How a skinned mesh is drawn, past the plain look: whether its triangles'
// edges and its vertex squares show, and a colour per vertex square instead
// of cyan (an empty span, or one of another size than the vertices, keeps
// cyan).
struct MeshLook {
    bool edges = true;
    bool vertices = true;
    std::span<const std::uint32_t> vertexColours = {};
};

}  // namespace skm
