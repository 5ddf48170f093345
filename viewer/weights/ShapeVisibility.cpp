/*
 * Answers line-of-sight queries against a set of edges held in a uniform grid. The constructor
 * gathers the edges, from the outline's rings or else from the mesh's boundary, stores the
 * triangle corners at each boundary vertex, and bins the edges into cells. A query first tests
 * whether the direction leaves the vertex into one of its triangles, then whether the line crosses
 * an edge in the cells its box covers. Both share a length tolerance taken from the size of the
 * whole shape.
 */
#include "viewer/weights/ShapeVisibility.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace skm {

namespace {

// Positive when b lies counter-clockwise of a, 0 when the two are parallel.
double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

}  // namespace

CShapeVisibility::CShapeVisibility(const WeightShape& shape)
    : CShapeVisibility(shape, FindNeighbours(shape.positions.size(), shape.triangles)) {}

// The shape is kept by reference and read again by each query, so it must outlive this object and
// keep its positions. The neighbours are read only here.
CShapeVisibility::CShapeVisibility(const WeightShape& shape, const MeshNeighbours& neighbours)
    : shape_(shape) {
    const auto& pos = shape.positions;
    // The mesh's boundary: the edges of one triangle alone.
    std::vector<char> onBoundary(pos.size(), 0);
    // An edge stands in both its vertices' rows: each marks its own vertex, and b > a stores the
    // edge once. The marks are needed with an outline as well, for the corners below.
    for (std::size_t a = 0; a < pos.size(); ++a) {
        for (std::uint32_t k = neighbours.start[a]; k < neighbours.start[a + 1]; ++k) {
            const std::uint32_t b = neighbours.list[k];
            if (neighbours.uses[k] != 1) continue;
            onBoundary[a] = 1;
            if (shape.outline.empty() && b > a) {
                edges_.push_back({pos[a].x, pos[a].y, pos[b].x, pos[b].y});
            }
        }
    }
    for (const auto& ring : shape.outline) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Point2D& a = ring[i];
            // The remainder joins the last point back to the first, which closes the ring.
            const Point2D& b = ring[(i + 1) % ring.size()];
            edges_.push_back({a.x, a.y, b.x, b.y});
        }
    }
    cornerStart_.assign(pos.size() + 1, 0);
    for (const MeshTriangle& t : shape.triangles) {
        for (int k = 0; k < 3; ++k) {
            // Only boundary vertices are counted. An inner vertex keeps an empty row, which
            // IntoMesh reads as open in every direction.
            if (onBoundary[static_cast<std::size_t>(t.v[k])]) ++cornerStart_[t.v[k] + 1];
        }
    }
    for (std::size_t v = 0; v < pos.size(); ++v) cornerStart_[v + 1] += cornerStart_[v];
    corners_.resize(cornerStart_.back());
    std::vector<std::uint32_t> fill(cornerStart_.begin(), cornerStart_.end() - 1);
    for (const MeshTriangle& t : shape.triangles) {
        for (int k = 0; k < 3; ++k) {
            const auto v = static_cast<std::uint32_t>(t.v[k]);
            if (!onBoundary[v]) continue;
            auto a = static_cast<std::uint32_t>(t.v[(k + 1) % 3]);
            auto b = static_cast<std::uint32_t>(t.v[(k + 2) % 3]);
            const double turn = Cross(double(pos[a].x) - pos[v].x, double(pos[a].y) - pos[v].y,
                                      double(pos[b].x) - pos[v].x, double(pos[b].y) - pos[v].y);
            // Triangles may wind either way; the swap puts a before b counter-clockwise, so that
            // IntoMesh can test a corner by two signs.
            if (turn < 0) std::swap(a, b);
            corners_[fill[v]++] = {v, a, b};
        }
    }

    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    const auto grow = [&](double x, double y) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    };
    for (const Point2D& p : pos) grow(p.x, p.y);
    for (const Edge& e : edges_) {
        grow(e.ax, e.ay);
        grow(e.bx, e.by);
    }
    // With no point at all the limits are still infinite and the wrong way round; the box becomes
    // a single point at 0.
    if (!(minX <= maxX)) minX = maxX = minY = maxY = 0;
    // The floor keeps the scale above 0 when all points coincide. The tolerance follows the
    // shape's size: a diagonal of 1000 gives 0.0001.
    scale_ = std::max(std::hypot(maxX - minX, maxY - minY), 1e-30);
    eps_ = 1e-7 * scale_;
    // The square root keeps the number of cells near the number of edges: 400 edges give 20 cells
    // along the longer side.
    const int side = std::clamp(static_cast<int>(std::sqrt(double(edges_.size()))), 1, 512);
    cell_ = std::max(std::max(maxX - minX, maxY - minY) / side, 1e-30);
    minX_ = minX - eps_;
    minY_ = minY - eps_;
    // Cells are square, so the shorter side gets fewer of them. The one beyond `side` takes up the
    // margin of eps_ at the low edge.
    columns_ = std::clamp(static_cast<int>((maxX - minX_) / cell_) + 1, 1, side + 1);
    rows_ = std::clamp(static_cast<int>((maxY - minY_) / cell_) + 1, 1, side + 1);
    const auto column = [&](double x) {
        return std::clamp(static_cast<int>((x - minX_) / cell_), 0, columns_ - 1);
    };
    const auto row = [&](double y) {
        return std::clamp(static_cast<int>((y - minY_) / cell_), 0, rows_ - 1);
    };
    cellStart_.assign(static_cast<std::size_t>(columns_ * rows_) + 1, 0);
    // The first pass counts the edges in each cell and sums the counts to starts; the second
    // writes the edges there. Both must walk the very same cells, or the rows would overrun.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::uint32_t> at(cellStart_.begin(), cellStart_.end() - 1);
        if (pass == 1) cellEdges_.resize(cellStart_.back());
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            const Edge& e = edges_[i];
            // An edge goes into every cell its box touches, widened by eps_, not just those it
            // passes through. A query may therefore meet it more than once, which costs time but
            // can't change the answer.
            for (int y = row(std::min(e.ay, e.by) - eps_); y <= row(std::max(e.ay, e.by) + eps_);
                 ++y) {
                for (int x = column(std::min(e.ax, e.bx) - eps_);
                     x <= column(std::max(e.ax, e.bx) + eps_); ++x) {
                    const auto c = static_cast<std::size_t>(y * columns_ + x);
                    if (pass == 0) {
                        ++cellStart_[c + 1];
                    } else {
                        cellEdges_[at[c]++] = static_cast<std::uint32_t>(i);
                    }
                }
            }
        }
        if (pass == 0) {
            for (std::size_t c = 0; c + 1 < cellStart_.size(); ++c) {
                cellStart_[c + 1] += cellStart_[c];
            }
        }
    }
}

// Solves p + t (q - p) = a + s (b - a) for each edge near the line; they cross where both t and s
// lie within 0 to 1.
bool CShapeVisibility::Crosses(double px, double py, double qx, double qy) const {
    const double dx = qx - px, dy = qy - py;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > eps_)) return false;
    const auto column = [&](double x) {
        return std::clamp(static_cast<int>((x - minX_) / cell_), 0, columns_ - 1);
    };
    const auto row = [&](double y) {
        return std::clamp(static_cast<int>((y - minY_) / cell_), 0, rows_ - 1);
    };
    // A crossing within eps_ of either end is the line's own start on the
    // boundary, or a bone that touches it.
    const double tEps = eps_ / length;
    // Points outside the grid are clamped to its border cells, so a target beyond the shape still
    // gives valid indices.
    const int y0 = row(std::min(py, qy)), y1 = row(std::max(py, qy));
    const int x0 = column(std::min(px, qx)), x1 = column(std::max(px, qx));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const auto c = static_cast<std::size_t>(y * columns_ + x);
            for (std::uint32_t k = cellStart_[c]; k < cellStart_[c + 1]; ++k) {
                const Edge& e = edges_[cellEdges_[k]];
                const double ex = e.bx - e.ax, ey = e.by - e.ay;
                const double denominator = Cross(dx, dy, ex, ey);
                // Parallel: at most a graze along the boundary.
                if (std::abs(denominator) <= 1e-12 * length * std::sqrt(ex * ex + ey * ey))
                    continue;
                const double wx = e.ax - px, wy = e.ay - py;
                // For a line from (0,0) to (4,0) and an edge from (1,-1) to (1,1) the denominator
                // is 8, t is 2 / 8 = 0.25 and s is 4 / 8 = 0.5: a crossing a quarter of the way
                // along.
                const double t = Cross(wx, wy, ex, ey) / denominator;
                const double s = Cross(wx, wy, dx, dy) / denominator;
                // t leaves out both ends of the line, but s takes in both ends of the edge, so
                // that a line through a ring's corner counts as crossing.
                if (t > tEps && t < 1.0 - tEps && s >= 0.0 && s <= 1.0) return true;
            }
        }
    }
    return false;
}

// The direction lies in a triangle's corner when it is counter-clockwise of a and clockwise of b.
// Two signs are enough because a triangle's angle is below 180 degrees.
bool CShapeVisibility::IntoMesh(std::size_t vertex, double dx, double dy) const {
    if (cornerStart_[vertex] == cornerStart_[vertex + 1]) return true;  // an inner vertex
    const Point2D& o = shape_.positions[vertex];
    const double tolerance = 1e-9;
    for (std::uint32_t k = cornerStart_[vertex]; k < cornerStart_[vertex + 1]; ++k) {
        const Corner& c = corners_[k];
        const Point2D& a = shape_.positions[c.a];
        const Point2D& b = shape_.positions[c.b];
        const double ax = double(a.x) - o.x, ay = double(a.y) - o.y;
        const double bx = double(b.x) - o.x, by = double(b.y) - o.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        // Scaled by both lengths, the tolerance bounds the sine of the angle, whatever the
        // triangle's size. A direction right along a boundary edge thus counts as inside.
        if (Cross(ax, ay, dx, dy) >= -tolerance * std::sqrt(ax * ax + ay * ay) * d &&
            Cross(dx, dy, bx, by) >= -tolerance * std::sqrt(bx * bx + by * by) * d) {
            return true;
        }
    }
    return false;
}

bool CShapeVisibility::Sees(std::size_t vertex, Point2D target) const {
    const Point2D& p = shape_.positions[vertex];
    const double dx = double(target.x) - p.x, dy = double(target.y) - p.y;
    // A target on the vertex gives no usable direction, so it is seen before any other test.
    if (dx * dx + dy * dy <= eps_ * eps_) return true;
    // Crosses can't stand in for this test: it ignores crossings at the line's start, so a line
    // that leaves the mesh right at the vertex would pass it.
    if (!IntoMesh(vertex, dx, dy)) return false;
    return !Crosses(p.x, p.y, target.x, target.y);
}

}  // namespace skm
