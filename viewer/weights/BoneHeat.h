#pragma once

#include <Eigen/SparseCore>
#include <span>
#include <string>

#include "viewer/weights/VertexWeights.h"
#include "viewer/weights/WeightShape.h"

namespace skm {

// Bone heat (Baran and Popović, 2007): each bone's weights are the
// equilibrium of heat over the mesh, (K + M H) w = M H p, with K and M the
// mesh's cotangent Laplacian and lumped mass, H a vertex's 1 / d² for the
// distance d to its nearest bone that it sees inside the shape (0 where it
// sees none) and p 1 where that bone is the one (shared among bones as near).
// A vertex on its bone has a heat past any neighbour's pull, and so has the
// vertex nearest a bone along each stretch of it half a mesh's edge long (when
// that bone alone is its nearest, within an edge): each bone takes those
// vertices whole. Every bone's system has the one matrix: factored once,
// solved a bone at a time. A part of the mesh that sees no bone at all takes its nearest bones
// as though it saw them.
struct HeatSystem {
    Eigen::SparseMatrix<double> matrix;  // K + M H
    Eigen::MatrixXd rhs;                 // vertices x bones: M H p
};

// The shape must be checked (CheckWeightInput) before.
HeatSystem BuildHeatSystem(const WeightShape& shape, std::span<const BoneSegment> bones);

// The heat weights, held to 0..1, each vertex's `influences` strongest kept
// and summing to 1.
WeightsResult BoneHeatWeights(const WeightShape& shape, std::span<const BoneSegment> bones,
                              std::size_t influences);

// The distance from p to the segment, and its nearest point there.
double SegmentDistance(Point2D p, const BoneSegment& bone, Point2D* nearest = nullptr);

}  // namespace skm
