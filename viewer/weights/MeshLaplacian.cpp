#include "viewer/weights/MeshLaplacian.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace skm {

MeshLaplacian CotangentLaplacian(const WeightShape& shape) {
    const auto n = static_cast<Eigen::Index>(shape.positions.size());
    MeshLaplacian out;
    out.mass = Eigen::VectorXd::Zero(n);
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(shape.triangles.size() * 12);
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
        if (!(twiceArea > 1e-12 * longest)) continue;
        for (int k = 0; k < 3; ++k) {
            // The angle at corner k faces the edge (k+1, k+2).
            const Point2D& o = p[k];
            const Point2D& u = p[(k + 1) % 3];
            const Point2D& w = p[(k + 2) % 3];
            const double ux = double(u.x) - o.x, uy = double(u.y) - o.y;
            const double wx = double(w.x) - o.x, wy = double(w.y) - o.y;
            const double cot = (ux * wx + uy * wy) / twiceArea;
            const Eigen::Index i = t.v[(k + 1) % 3], j = t.v[(k + 2) % 3];
            entries.emplace_back(i, j, -0.5 * cot);
            entries.emplace_back(j, i, -0.5 * cot);
            entries.emplace_back(i, i, 0.5 * cot);
            entries.emplace_back(j, j, 0.5 * cot);
            out.mass[t.v[k]] += twiceArea / 6.0;
        }
    }
    out.stiffness.resize(n, n);
    out.stiffness.setFromTriplets(entries.begin(), entries.end());
    return out;
}

}  // namespace skm
