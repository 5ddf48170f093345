#pragma once

#include <Eigen/SparseCore>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "viewer/weights/VertexWeights.h"
#include "viewer/weights/WeightShape.h"

namespace skm {

// Bounded biharmonic weights (Jacobson, Baran, Popović and Sorkine, 2011):
// each bone's weights minimise the Laplacian energy wᵀ K M⁻¹ K w over the
// mesh, 1 on the bone's own vertices and 0 on the other bones', held within
// 0..1 by an active-set solve: bounds that the free solution passes are
// fixed, those whose multiplier says so freed again, each round one sparse
// Cholesky solve, until none changes (a bounded number of rounds). A bone's
// own vertices are those nearer it than any other bone: the ones on it, and
// the nearest along each stretch of it half a mesh's edge long. Then each vertex's
// weights are scaled to sum to 1 and its `influences` strongest kept.
WeightsResult BiharmonicWeights(const WeightShape& shape, std::span<const BoneSegment> bones,
                                std::size_t influences);

// The solve itself, before any weight is held to 0..1 or scaled: every
// bone's weights, the energy Q = K M⁻¹ K they minimise, and the bone each
// vertex is held to (kNotHeld for a free one); after at most `rounds`
// rounds of the active set (1: the solve without bounds).
inline constexpr int kBiharmonicRounds = 30;
inline constexpr std::uint32_t kNotHeld = std::numeric_limits<std::uint32_t>::max();

struct BiharmonicSolution {
    Eigen::MatrixXd weights;  // vertices x bones
    Eigen::SparseMatrix<double> energy;
    std::vector<std::uint32_t> handle;
    std::string error;
};

BiharmonicSolution SolveBiharmonic(const WeightShape& shape, std::span<const BoneSegment> bones,
                                   int rounds = kBiharmonicRounds);

}  // namespace skm
