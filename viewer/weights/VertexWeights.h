#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "skm/mesh/MeshVertex.h"

namespace skm {

// Every vertex's weight for every bone, vertex after vertex: dense, so that
// the brush and the solvers read and write any pair directly.
struct VertexWeights {
    std::size_t vertices = 0;
    std::size_t bones = 0;
    std::vector<float> values;  // vertices x bones

    VertexWeights() = default;
    VertexWeights(std::size_t vertexCount, std::size_t boneCount)
        : vertices(vertexCount), bones(boneCount), values(vertexCount * boneCount, 0.0f) {}

    float At(std::size_t vertex, std::size_t bone) const { return values[vertex * bones + bone]; }
    float& At(std::size_t vertex, std::size_t bone) { return values[vertex * bones + bone]; }
    std::span<const float> Vertex(std::size_t vertex) const {
        return std::span<const float>(values).subspan(vertex * bones, bones);
    }
    std::span<float> Vertex(std::size_t vertex) {
        return std::span<float>(values).subspan(vertex * bones, bones);
    }
};

// Weights, or one line that says why there are none.
struct WeightsResult {
    std::optional<VertexWeights> weights;
    std::string error;
};

// A weight too small to show in a colour of 8 bits a channel: weights made
// here are either 0 or at least this.
inline constexpr float kLeastWeight = 1.0f / 256.0f;

// Keeps a vertex's `count` largest weights (the lower bone first among
// equals), drops the rest and those under kLeastWeight, and scales what is
// kept to sum to 1. A vertex with no weight left keeps its largest one
// alone, as 1; one with no weight at all is left as it is.
void KeepStrongest(std::span<float> vertex, std::size_t count);

// Each vertex's nonzero weights, strongest first, at most four, written as
// its influences (boneIndex, weight, influenceCount); positions untouched.
// The spans must be the same length as the weights' vertices.
void WriteInfluences(const VertexWeights& weights, std::span<MeshVertex> vertices);

// The weights the vertices' influences give, for `bones` bones; influences
// of a bone outside 0..bones-1 are left out, and a bone named twice sums.
VertexWeights ReadInfluences(std::span<const MeshVertex> vertices, std::size_t bones);

}  // namespace skm
