#pragma once

#include <Eigen/SparseCore>

#include "viewer/weights/MeshNeighbours.h"
#include "viewer/weights/WeightShape.h"

namespace skm {

// The mesh's cotangent Laplacian, as linear finite elements give it: the
// stiffness matrix K (symmetric, positive semi-definite, K·1 = 0), whose
// edge (i, j) is -(cot α + cot β) / 2 over the angles facing it, and the
// lumped mass: a third of the area of every triangle at a vertex. A
// triangle of no area adds nothing. Indices must be in range.
struct MeshLaplacian {
    Eigen::SparseMatrix<double> stiffness;
    Eigen::VectorXd mass;
};

MeshLaplacian CotangentLaplacian(const WeightShape& shape);
// The same, given the mesh's neighbours (FindNeighbours of its triangles).
MeshLaplacian CotangentLaplacian(const WeightShape& shape, const MeshNeighbours& neighbours);

}  // namespace skm
