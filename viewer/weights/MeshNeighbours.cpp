#include "viewer/weights/MeshNeighbours.h"

#include <algorithm>
#include <utility>

namespace skm {

MeshNeighbours FindNeighbours(std::size_t vertices, std::span<const MeshTriangle> triangles) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    edges.reserve(triangles.size() * 6);
    for (const MeshTriangle& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            const auto a = static_cast<std::uint32_t>(t.v[k]);
            const auto b = static_cast<std::uint32_t>(t.v[(k + 1) % 3]);
            if (a == b) continue;
            edges.emplace_back(a, b);
            edges.emplace_back(b, a);
        }
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    MeshNeighbours n;
    n.start.assign(vertices + 1, 0);
    for (const auto& e : edges) ++n.start[e.first + 1];
    for (std::size_t v = 0; v < vertices; ++v) n.start[v + 1] += n.start[v];
    n.list.reserve(edges.size());
    for (const auto& e : edges) n.list.push_back(e.second);
    return n;
}

}  // namespace skm
