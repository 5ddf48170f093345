#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewer/weights/MeshNeighbours.h"
#include "viewer/weights/WeightShape.h"

namespace skm {

// Whether a vertex sees a point inside the shape: the straight line from it
// stays within the outline, crossing no ring (or, with no outline, no
// boundary edge of the mesh). A vertex on the boundary sees only into the
// triangles at it. The shape's indices must be in range; its rings each of
// at least two points.
class CShapeVisibility {
public:
    explicit CShapeVisibility(const WeightShape& shape);
    // The same, given the mesh's neighbours (FindNeighbours of its triangles).
    CShapeVisibility(const WeightShape& shape, const MeshNeighbours& neighbours);

    bool Sees(std::size_t vertex, Point2D target) const;

    // The diagonal of the box around the mesh and the outline.
    double Scale() const { return scale_; }

private:
    struct Edge {
        double ax, ay, bx, by;
    };
    struct Corner {
        std::uint32_t vertex;
        std::uint32_t a, b;  // the corner's other two vertices, counter-clockwise
    };
    bool Crosses(double px, double py, double qx, double qy) const;
    bool IntoMesh(std::size_t vertex, double dx, double dy) const;

    const WeightShape& shape_;
    std::vector<Edge> edges_;
    // A uniform grid over the edges: cell (x, y) lists cellEdges_ from
    // cellStart_[y * columns_ + x].
    double minX_ = 0, minY_ = 0, cell_ = 1, scale_ = 1, eps_ = 0;
    int columns_ = 1, rows_ = 1;
    std::vector<std::uint32_t> cellStart_;
    std::vector<std::uint32_t> cellEdges_;
    // The corners at each boundary vertex, in rows; none at inner vertices.
    std::vector<std::uint32_t> cornerStart_;
    std::vector<Corner> corners_;
};

}  // namespace skm
