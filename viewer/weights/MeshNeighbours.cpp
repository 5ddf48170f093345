/*
 * Turns a triangle list into compressed rows of neighbours by counting, filling and then merging.
 * The first two passes gather each corner's two others in a raw list with repeats; sorting a row
 * brings the repeats together, and the length of each run becomes the edge's use count.
 */
#include "viewer/weights/MeshNeighbours.h"

#include <algorithm>

namespace skm {

MeshNeighbours FindNeighbours(std::size_t vertices, std::span<const MeshTriangle> triangles) {
    // Every triangle names each of its corners' two neighbours; a row's
    // repeats, sorted together, count the triangles on that edge.
    std::vector<std::uint32_t> start(vertices + 1, 0);
    // Counted one slot up, so that the running sum below turns the counts into each row's start.
    for (const MeshTriangle& t : triangles) {
        for (int k = 0; k < 3; ++k) start[static_cast<std::size_t>(t.v[k]) + 1] += 2;
    }
    for (std::size_t v = 0; v < vertices; ++v) start[v + 1] += start[v];
    std::vector<std::uint32_t> raw(start.back());
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (const MeshTriangle& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            const auto v = static_cast<std::size_t>(t.v[k]);
            raw[fill[v]++] = static_cast<std::uint32_t>(t.v[(k + 1) % 3]);
            raw[fill[v]++] = static_cast<std::uint32_t>(t.v[(k + 2) % 3]);
        }
    }
    MeshNeighbours n;
    n.start.assign(vertices + 1, 0);
    // Where a vertex's triangles form one open fan, two of its edges are named once and the others
    // twice, so its row is half its raw entries plus one. The extra `vertices` covers that one.
    n.list.reserve(raw.size() / 2 + vertices);
    n.uses.reserve(raw.size() / 2 + vertices);
    for (std::size_t v = 0; v < vertices; ++v) {
        const auto first = raw.begin() + start[v], last = raw.begin() + start[v + 1];
        std::sort(first, last);
        // Each turn takes one run of equal neighbours: a sorted row 3, 5, 5, 7 gives the list 3,
        // 5, 7 with the uses 1, 2, 1.
        for (auto i = first; i != last;) {
            auto j = i;
            while (j != last && *j == *i) ++j;
            if (*i != v) {  // a triangle with a repeated corner
                n.list.push_back(*i);
                n.uses.push_back(static_cast<std::uint32_t>(j - i));
            }
            i = j;
        }
        // Set even when the row is empty, so that its start and end are equal.
        n.start[v + 1] = static_cast<std::uint32_t>(n.list.size());
    }
    return n;
}

}  // namespace skm
