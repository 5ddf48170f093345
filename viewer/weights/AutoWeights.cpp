/*
 * Refuses a mesh, bones or options that can't be weighed, and passes the rest on to one of two
 * solvers. The check gives the first problem it meets as text, and an empty text means none. A
 * solve is started only on an empty text, so past this point triangle corners are known to index
 * real vertices and the vertex, triangle and bone counts are known not to be zero.
 */
#include "viewer/weights/AutoWeights.h"

#include <cmath>

#include "viewer/weights/BiharmonicWeights.h"
#include "viewer/weights/BoneHeat.h"

namespace skm {

namespace {

bool Finite(Point2D p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

std::string CheckWeightInput(const WeightShape& shape, std::span<const BoneSegment> bones,
                             const AutoWeightOptions& options) {
    const std::size_t n = shape.positions.size();
    if (n == 0) return "the mesh has no vertices";
    if (shape.triangles.empty()) return "the mesh has no triangles";
    if (bones.empty()) return "there are no bones to weigh the mesh by";
    if (options.influences < 1 || options.influences > 4) {
        return "influences must be 1 to 4, not " + std::to_string(options.influences);
    }
    // Dividing the limit keeps the test from overflowing, as n times the bone count could, and the
    // bone count was found nonzero above. With 100 bones the quotient is 167772, so 167772
    // vertices pass and 167773 are refused.
    if (n > kMaxWeightPairs / bones.size()) {
        std::string line = std::to_string(n);
        line += " vertices by ";
        line += std::to_string(bones.size());
        line += " bones are past the ";
        line += std::to_string(kMaxWeightPairs);
        line += " weights a mesh may have";
        return line;
    }
    for (std::size_t v = 0; v < n; ++v) {
        if (!Finite(shape.positions[v])) {
            return "vertex " + std::to_string(v) + " is not a finite point";
        }
    }
    for (std::size_t t = 0; t < shape.triangles.size(); ++t) {
        for (const std::int32_t v : shape.triangles[t].v) {
            if (v < 0 || static_cast<std::size_t>(v) >= n) {
                std::string line = "triangle ";
                line += std::to_string(t);
                line += " names vertex ";
                line += std::to_string(v);
                line += ", past the mesh's ";
                line += std::to_string(n);
                line += " vertices";
                return line;
            }
        }
    }
    // Only finiteness is asked of a bone: one whose head and tail coincide passes, and the
    // distance code measures to it as to a point.
    for (std::size_t b = 0; b < bones.size(); ++b) {
        if (!Finite(bones[b].head) || !Finite(bones[b].tail)) {
            return "bone " + std::to_string(b) + " is not a finite segment";
        }
    }
    // A shape with no outline rings passes, since the loop then has nothing to test.
    for (std::size_t r = 0; r < shape.outline.size(); ++r) {
        if (shape.outline[r].size() < 3) {
            return "outline ring " + std::to_string(r) + " has fewer than 3 points";
        }
        for (const Point2D& p : shape.outline[r]) {
            if (!Finite(p)) return "outline ring " + std::to_string(r) + " has a point not finite";
        }
    }
    return {};
}

WeightsResult ComputeAutoWeights(const WeightShape& shape, std::span<const BoneSegment> bones,
                                 const AutoWeightOptions& options) {
    std::string error = CheckWeightInput(shape, bones, options);
    if (!error.empty()) return {std::nullopt, std::move(error)};
    if (options.method == WeightMethod::Biharmonic) {
        return BiharmonicWeights(shape, bones, options.influences);
    }
    return BoneHeatWeights(shape, bones, options.influences);
}

}  // namespace skm
