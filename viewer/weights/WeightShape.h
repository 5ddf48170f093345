#pragma once

#include <vector>

#include "skm/mesh/MeshTriangle.h"
#include "skm/skeleton/Matrix2D.h"

namespace skm {

// What weights are made for: a triangle mesh and the outline of the shape it
// fills, in one frame. The outline is closed rings of points (the outer
// edge of every island and every hole, in any orientation; a ring's last
// point joins its first); with no ring, the mesh's own boundary edges stand
// for it.
struct WeightShape {
    std::vector<Point2D> positions;
    std::vector<MeshTriangle> triangles;
    std::vector<std::vector<Point2D>> outline;
};

// A bone as weights see it: the segment from its head to its tail, in the
// shape's frame. A bone of no length is a point.
struct BoneSegment {
    Point2D head;
    Point2D tail;
};

}  // namespace skm
