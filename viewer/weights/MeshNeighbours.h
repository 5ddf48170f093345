#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "skm/mesh/MeshTriangle.h"

namespace skm {

// Each vertex's neighbours along the triangles' edges, every one once, in
// rising order, and how many triangles share each of those edges (one: the
// edge is on the mesh's boundary); compressed rows.
struct MeshNeighbours {
    std::vector<std::uint32_t> start;  // vertices + 1 offsets into `list`
    std::vector<std::uint32_t> list;
    std::vector<std::uint32_t> uses;  // beside `list`

    std::span<const std::uint32_t> Of(std::size_t vertex) const {
        return std::span<const std::uint32_t>(list).subspan(start[vertex],
                                                            start[vertex + 1] - start[vertex]);
    }
};

// The triangles' indices must lie below `vertices`.
MeshNeighbours FindNeighbours(std::size_t vertices, std::span<const MeshTriangle> triangles);

}  // namespace skm
