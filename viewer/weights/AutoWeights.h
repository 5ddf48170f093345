#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "viewer/weights/VertexWeights.h"
#include "viewer/weights/WeightShape.h"

namespace skm {

enum class WeightMethod {
    Heat,        // bone heat: fast, follows the inside of the shape
    Biharmonic,  // bounded biharmonic weights: smoother, slower
};

struct AutoWeightOptions {
    WeightMethod method = WeightMethod::Heat;
    std::size_t influences = 4;  // strongest bones kept a vertex, 1 to 4
};

// Vertices times bones past which a shape is refused: the dense weights and
// their solve would need more than a gigabyte.
inline constexpr std::size_t kMaxWeightPairs = std::size_t{1} << 24;

// Empty when the shape and bones can be weighed; otherwise one line saying
// what is wrong ("triangle 3 names vertex 12, past the mesh's 10 vertices").
std::string CheckWeightInput(const WeightShape& shape, std::span<const BoneSegment> bones,
                             const AutoWeightOptions& options = {});

// Every vertex's weights for every bone, by the method asked: each at least
// 0, summing to 1, at most `influences` of them nonzero; or the line
// CheckWeightInput gives, or why the solve failed.
WeightsResult ComputeAutoWeights(const WeightShape& shape, std::span<const BoneSegment> bones,
                                 const AutoWeightOptions& options = {});

}  // namespace skm
