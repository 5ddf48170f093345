/*
 * Assembles a sparse matrix and a mass vector from triangles in two stages. The neighbour rows
 * first fix which entries exist, one column a vertex, straight in Eigen's compressed arrays; then
 * each triangle adds its cotangents into those entries, and the diagonal is filled last from the
 * finished columns. The neighbours must come from the same triangles, since adding looks up an
 * entry and never makes one.
 */
#include "viewer/weights/MeshLaplacian.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace skm {

MeshLaplacian CotangentLaplacian(const WeightShape& shape) {
    return CotangentLaplacian(shape, FindNeighbours(shape.positions.size(), shape.triangles));
}

MeshLaplacian CotangentLaplacian(const WeightShape& shape, const MeshNeighbours& neighbours) {
    const auto n = static_cast<Eigen::Index>(shape.positions.size());
    MeshLaplacian out;
    out.mass = Eigen::VectorXd::Zero(n);
    // The pattern first, from the neighbours: each column its vertex and
    // its neighbours, in rising order.
    Eigen::SparseMatrix<double>& matrix = out.stiffness;
    matrix.resize(n, n);
    // One entry for each neighbour and one more for each vertex's own diagonal.
    matrix.resizeNonZeros(static_cast<Eigen::Index>(neighbours.list.size()) + n);
    int* outer = matrix.outerIndexPtr();
    int* inner = matrix.innerIndexPtr();
    double* value = matrix.valuePtr();
    int at = 0;
    std::vector<int> diagonal(static_cast<std::size_t>(n));
    for (Eigen::Index v = 0; v < n; ++v) {
        outer[v] = at;
        bool placed = false;
        for (const std::uint32_t u : neighbours.Of(static_cast<std::size_t>(v))) {
            // Eigen wants rising rows in a column, so the diagonal goes in just before the first
            // neighbour above v. Vertex 2 with neighbours 0 and 3 gets the rows 0, 2, 3, its
            // diagonal one past the column's start.
            if (!placed && static_cast<Eigen::Index>(u) > v) {
                diagonal[static_cast<std::size_t>(v)] = at;
                inner[at++] = static_cast<int>(v);
                placed = true;
            }
            inner[at++] = static_cast<int>(u);
        }
        // Every neighbour was lower, or there was none: the diagonal ends the column. A vertex in
        // no triangle still gets this entry, and its value stays 0.
        if (!placed) {
            diagonal[static_cast<std::size_t>(v)] = at;
            inner[at++] = static_cast<int>(v);
        }
    }
    outer[n] = at;
    std::fill(value, value + at, 0.0);
    const auto add = [&](Eigen::Index column, Eigen::Index row, double x) {
        int* first = inner + outer[column];
        int* last = inner + outer[column + 1];
        // The binary search relies on the rising rows and on the entry being there; for a pair
        // outside the pattern it would land on another entry.
        value[std::lower_bound(first, last, static_cast<int>(row)) - inner] += x;
    };
    for (const MeshTriangle& t : shape.triangles) {
        const Point2D p[3] = {shape.positions[static_cast<std::size_t>(t.v[0])],
                              shape.positions[static_cast<std::size_t>(t.v[1])],
                              shape.positions[static_cast<std::size_t>(t.v[2])]};
        const double ax = double(p[1].x) - p[0].x, ay = double(p[1].y) - p[0].y;
        const double bx = double(p[2].x) - p[0].x, by = double(p[2].y) - p[0].y;
        const double twiceArea = std::abs(ax * by - ay * bx);
        // Far below any triangle a picture's mesh makes: a sliver's cotangents
        // would swamp the rest.
        const double longest = std::max(
            {ax * ax + ay * ay, bx * bx + by * by, (bx - ax) * (bx - ax) + (by - ay) * (by - ay)});
        // Written as a negation so that a NaN area is skipped too. It also keeps the division by
        // twiceArea below away from 0.
        if (!(twiceArea > 1e-12 * longest)) continue;
        for (int k = 0; k < 3; ++k) {
            // The angle at corner k faces the edge (k+1, k+2).
            const Point2D& o = p[k];
            const Point2D& u = p[(k + 1) % 3];
            const Point2D& w = p[(k + 2) % 3];
            const double ux = double(u.x) - o.x, uy = double(u.y) - o.y;
            const double wx = double(w.x) - o.x, wy = double(w.y) - o.y;
            // Dot over cross product is the cotangent. In the triangle (0,0), (1,0), (0,1)
            // twiceArea is 1; the corner at (1,0) has the dot product 1, so cot 1, and its facing
            // edge gets -0.5.
            const double cot = (ux * wx + uy * wy) / twiceArea;
            const Eigen::Index i = t.v[(k + 1) % 3], j = t.v[(k + 2) % 3];
            add(j, i, -0.5 * cot);
            add(i, j, -0.5 * cot);
            // A sixth of twice the area is a third of the area, so the three corners together add
            // the whole triangle.
            out.mass[t.v[k]] += twiceArea / 6.0;
        }
    }
    // Each diagonal is minus the rest of its column, so that K·1 = 0.
    for (Eigen::Index v = 0; v < n; ++v) {
        // The diagonal is still 0 here, so summing the whole column gives just the off-diagonal
        // entries.
        double sum = 0.0;
        for (int k = outer[v]; k < outer[v + 1]; ++k) sum += value[k];
        value[diagonal[static_cast<std::size_t>(v)]] = -sum;
    }
    return out;
}

}  // namespace skm
