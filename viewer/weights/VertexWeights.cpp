/*
 * Reduces dense rows of weights to their few strongest and converts between those rows and the
 * fixed four influences of a mesh vertex. One insertion pass picks and orders the bones, both for
 * trimming a row in place and for writing influences. Writing copies the weights as they stand, so
 * a row that must sum to 1 has to be trimmed or scaled before.
 */
#include "viewer/weights/VertexWeights.h"

#include <algorithm>
#include <array>

namespace skm {

namespace {

// The `count` largest weights' bones, strongest first, the lower bone first
// among equals; zeros left out.
std::size_t Strongest(std::span<const float> vertex, std::span<std::size_t> out) {
    std::size_t n = 0;
    if (out.empty()) return 0;
    for (std::size_t b = 0; b < vertex.size(); ++b) {
        const float w = vertex[b];
        // The negation leaves out NaN as well as zero and negative weights.
        if (!(w > 0.0f)) continue;
        // Once full, an equal weight doesn't push out the last one, which keeps the lower bone.
        if (n == out.size() && vertex[out[n - 1]] >= w) continue;
        // Takes a new slot, or overwrites the weakest when full, then moves up past smaller
        // weights. With room for two, the weights 0.2, 0.5, 0.3 give the bones 0, then 1 0, then 1
        // 2.
        std::size_t at = n < out.size() ? n++ : n - 1;
        while (at > 0 && vertex[out[at - 1]] < w) {
            out[at] = out[at - 1];
            --at;
        }
        out[at] = b;
    }
    return n;
}

}  // namespace

void KeepStrongest(std::span<float> vertex, std::size_t count) {
    std::array<std::size_t, 16> slots{};
    // A count above 16 works as 16.
    const std::size_t room = std::min(count, slots.size());
    const std::size_t n = Strongest(vertex, std::span<std::size_t>(slots).first(room));
    // Also the way out for a count of 0: the row then stays as it is.
    if (n == 0) return;
    float sum = 0.0f;
    for (std::size_t k = 0; k < n; ++k) sum += vertex[slots[k]];
    std::array<float, 16> kept{};
    std::size_t keptCount = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // Judged as a share of the sum, so the row needn't sum to 1 before. The slots run from
        // strongest to weakest, so what is dropped is always the tail and kept[k] still belongs to
        // slots[k]. Of 0.997 and 0.003 the second is under 1/256, and the first becomes 1.
        if (vertex[slots[k]] / sum >= kLeastWeight || k == 0) {
            kept[keptCount++] = vertex[slots[k]];
        }
    }
    float keptSum = 0.0f;
    for (std::size_t k = 0; k < keptCount; ++k) keptSum += kept[k];
    std::fill(vertex.begin(), vertex.end(), 0.0f);
    for (std::size_t k = 0; k < keptCount; ++k) vertex[slots[k]] = kept[k] / keptSum;
}

void WriteInfluences(const VertexWeights& weights, std::span<MeshVertex> vertices) {
    std::array<std::size_t, 4> slots{};
    for (std::size_t v = 0; v < vertices.size() && v < weights.vertices; ++v) {
        const std::size_t n = Strongest(weights.Vertex(v), slots);
        MeshVertex& out = vertices[v];
        // All four places are written, the spare ones as bone 0 with weight 0, so that nothing
        // stays from earlier influences.
        for (std::size_t k = 0; k < 4; ++k) {
            out.boneIndex[k] = k < n ? static_cast<std::int32_t>(slots[k]) : 0;
            out.weight[k] = k < n ? weights.At(v, slots[k]) : 0.0f;
        }
        out.influenceCount = static_cast<std::int32_t>(n);
    }
}

VertexWeights ReadInfluences(std::span<const MeshVertex> vertices, std::size_t bones) {
    VertexWeights weights(vertices.size(), bones);
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        const MeshVertex& in = vertices[v];
        // Held to the four places a vertex has, so that a bad count can't read past them.
        const std::int32_t count = std::clamp(in.influenceCount, std::int32_t{0}, std::int32_t{4});
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t bone = in.boneIndex[k];
            if (bone < 0 || static_cast<std::size_t>(bone) >= bones) continue;
            weights.At(v, static_cast<std::size_t>(bone)) += in.weight[k];
        }
    }
    return weights;
}

}  // namespace skm
