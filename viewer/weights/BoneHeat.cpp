/*
 * Treats each vertex as heated by the nearest bones it can see and lets that heat spread over the
 * mesh until it balances, which is one sparse linear system with a right-hand side for each bone.
 * BuildHeatSystem first assigns bones by sight, then raises the heat of vertices that a bone holds
 * whole, then reassigns by distance alone those that would get no heat, and only then assembles
 * the matrix. BoneHeatWeights factors it once, solves for all bones and trims each vertex.
 */
#include "viewer/weights/BoneHeat.h"

#include <Eigen/SparseCholesky>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "viewer/weights/MeshLaplacian.h"
#include "viewer/weights/MeshNeighbours.h"
#include "viewer/weights/ShapeVisibility.h"

namespace skm {

namespace {

// Vertices joined through triangles share a root.
std::vector<std::uint32_t> Components(const WeightShape& shape) {
    // Union-find again, with a root that is a member of the piece but not always its lowest: a
    // lone triangle 4 1 3 gives all three corners root 4.
    std::vector<std::uint32_t> parent(shape.positions.size());
    std::iota(parent.begin(), parent.end(), 0u);
    const auto find = [&](std::uint32_t v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    };
    for (const MeshTriangle& t : shape.triangles) {
        const auto a = find(static_cast<std::uint32_t>(t.v[0]));
        for (int k = 1; k < 3; ++k) {
            const auto b = find(static_cast<std::uint32_t>(t.v[k]));
            if (a != b) parent[b] = a;
        }
    }
    for (std::uint32_t v = 0; v < parent.size(); ++v) parent[v] = find(v);
    return parent;
}

}  // namespace

// Projects the point onto the bone's line and clamps to the segment. For a bone from (0, 0) to
// (10, 0) and the point (13, 4), t is 1.3 and clamps to 1, so the nearest point is (10, 0) and the
// distance 5. The distance is taken before the nearest point is rounded to float; pass null when
// that point isn't wanted.
double SegmentDistance(Point2D p, const BoneSegment& bone, Point2D* nearest) {
    const double hx = bone.head.x, hy = bone.head.y;
    const double dx = double(bone.tail.x) - hx, dy = double(bone.tail.y) - hy;
    const double lengthSquared = dx * dx + dy * dy;
    double t = 0.0;
    // A bone of no length keeps t at 0 and is measured from its head, which avoids dividing by
    // zero.
    if (lengthSquared > 0.0) {
        t = std::clamp(((p.x - hx) * dx + (p.y - hy) * dy) / lengthSquared, 0.0, 1.0);
    }
    const double nx = hx + t * dx, ny = hy + t * dy;
    if (nearest != nullptr) *nearest = {static_cast<float>(nx), static_cast<float>(ny)};
    return std::sqrt((p.x - nx) * (p.x - nx) + (p.y - ny) * (p.y - ny));
}

HeatSystem BuildHeatSystem(const WeightShape& shape, std::span<const BoneSegment> bones) {
    const std::size_t n = shape.positions.size();
    const std::size_t boneCount = bones.size();
    const MeshNeighbours neighbours = FindNeighbours(n, shape.triangles);
    MeshLaplacian laplacian = CotangentLaplacian(shape, neighbours);
    const CShapeVisibility visibility(shape, neighbours);
    // Distances below this are a vertex on its bone: its heat is then a
    // million times any neighbour's pull, so it takes the bone whole.
    const double floor = 1e-6 * visibility.Scale();
    // The same size as the floor but used for another test: bones whose distances differ by no
    // more than this share the vertex.
    const double sameDistance = 1e-6 * visibility.Scale();
    double meanMass = laplacian.mass.sum() / static_cast<double>(std::max<std::size_t>(n, 1));
    if (!(meanMass > 0.0)) meanMass = 1.0;

    struct Reach {
        double hx, hy, dx, dy, inverse;  // head, tail - head, 1 / |tail - head|² (or 0)
    };
    std::vector<Reach> reach(boneCount);
    for (std::size_t b = 0; b < boneCount; ++b) {
        const BoneSegment& bone = bones[b];
        Reach& r = reach[b];
        r.hx = bone.head.x;
        r.hy = bone.head.y;
        r.dx = double(bone.tail.x) - r.hx;
        r.dy = double(bone.tail.y) - r.hy;
        const double lengthSquared = r.dx * r.dx + r.dy * r.dy;
        // A zero reciprocal makes t come out 0 for a bone of no length, so the inner loop needs no
        // branch for it.
        r.inverse = lengthSquared > 0.0 ? 1.0 / lengthSquared : 0.0;
    }
    // Each bone holds whole the vertex nearest it along every stretch of it
    // half a mesh's edge long: heat alone would leave a vertex off the bone a
    // little of its neighbours' bones.
    double edgeSum = 0.0;
    std::size_t edgeCount = 0;
    for (std::size_t v = 0; v < n; ++v) {
        for (const std::uint32_t u : neighbours.Of(v)) {
            // Taking an edge only from its lower-numbered end counts it once in the mean.
            if (u < v) continue;
            const double ex = double(shape.positions[u].x) - shape.positions[v].x;
            const double ey = double(shape.positions[u].y) - shape.positions[v].y;
            edgeSum += std::sqrt(ex * ex + ey * ey);
            ++edgeCount;
        }
    }
    const double spacing = edgeCount > 0 ? edgeSum / double(edgeCount) : 0.0;
    std::vector<std::uint32_t> stretchStart(boneCount + 1, 0);
    for (std::size_t b = 0; b < boneCount; ++b) {
        const double length = std::sqrt(reach[b].dx * reach[b].dx + reach[b].dy * reach[b].dy);
        const double stretches = spacing > 0.0 ? std::ceil(2.0 * length / spacing) : 1.0;
        stretchStart[b + 1] =
            stretchStart[b] + static_cast<std::uint32_t>(std::clamp(stretches, 1.0, 4096.0));
    }
    // The vertex count n marks a stretch that holds no vertex.
    std::vector<std::uint32_t> held(stretchStart.back(), static_cast<std::uint32_t>(n));
    std::vector<double> heldDistance(stretchStart.back(), HUGE_VAL);

    std::vector<double> heat(n, 0.0);
    std::vector<double> distance(boneCount);
    std::vector<std::uint32_t> order(boneCount);
    std::vector<std::uint32_t> nearest;  // the bones that share a vertex's heat
    // Vertex v's bones are the entries of nearest from nearestStart[v] up to nearestStart[v + 1];
    // an empty range means it has none.
    std::vector<std::uint32_t> nearestStart(n + 1, 0);
    nearest.reserve(n + n / 4);
    // Appends the bones that share v's heat to the end of nearest and sets heat[v]. The caller
    // records where the run ends, so vertices must be taken in order. Without needSight every bone
    // counts as seen, so the vertex always gets at least one.
    const auto assign = [&](std::size_t v, bool needSight) {
        const Point2D p = shape.positions[v];
        std::uint32_t first = 0;
        for (std::size_t b = 0; b < boneCount; ++b) {
            // SegmentDistance, with each bone's reciprocal length taken once.
            const Reach& r = reach[b];
            const double t =
                std::clamp(((p.x - r.hx) * r.dx + (p.y - r.hy) * r.dy) * r.inverse, 0.0, 1.0);
            const double ex = p.x - (r.hx + t * r.dx), ey = p.y - (r.hy + t * r.dy);
            distance[b] = ex * ex + ey * ey;  // squared until the nearest is known
            if (distance[b] < distance[first]) first = static_cast<std::uint32_t>(b);
        }
        const double firstDistance = std::sqrt(distance[first]);
        // The tie limit is squared to match the distances: a nearest distance of 3 and a tolerance
        // of 0.001 give 3.001 squared, 9.006001.
        const double tie = (firstDistance + sameDistance) * (firstDistance + sameDistance);
        const auto sees = [&](std::uint32_t b) {
            if (!needSight) return true;
            Point2D q;
            // Sight is tested to the bone's point nearest the vertex, not to the whole bone.
            SegmentDistance(p, bones[b], &q);
            return visibility.Sees(v, q);
        };
        // Negative until a visible bone is found; distances can't be negative, so the sign is a
        // sure mark.
        double best = -1.0;
        if (sees(first)) {
            // Most vertices see their nearest bone: no order needed.
            best = firstDistance;
            const std::size_t before = nearest.size();
            for (std::uint32_t b = 0; b < boneCount; ++b) {
                if (distance[b] <= tie && (b == first || sees(b))) nearest.push_back(b);
            }
            // Only a vertex with a single bone, no further off than a mean edge, can be held
            // whole; one shared by tied bones belongs to none alone. The pass that ignores sight
            // is kept out too, as it runs after held has been read.
            if (needSight && nearest.size() == before + 1 && best <= spacing) {
                const Reach& r = reach[first];
                const double t =
                    std::clamp(((p.x - r.hx) * r.dx + (p.y - r.hy) * r.dy) * r.inverse, 0.0, 1.0);
                const std::uint32_t stretches = stretchStart[first + 1] - stretchStart[first];
                const std::uint32_t k =
                    stretchStart[first] +
                    std::min(stretches - 1, static_cast<std::uint32_t>(t * stretches));
                if (best < heldDistance[k]) {
                    heldDistance[k] = best;
                    held[k] = static_cast<std::uint32_t>(v);
                }
            }
        } else {
            // The tie test below adds a plain length, so this branch needs true distances and not
            // squares.
            for (double& d : distance) d = std::sqrt(d);
            std::iota(order.begin(), order.end(), 0u);
            std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return distance[a] < distance[b] || (distance[a] == distance[b] && a < b);
            });
            for (const std::uint32_t b : order) {
                if (b == first) continue;
                // In sorted order nothing after this can tie. For distances 2, 3, 3, 5 with the
                // bone at 2 hidden and the others visible, the first 3 sets best, the second joins
                // it and 5 ends the loop.
                if (best >= 0.0 && distance[b] > best + sameDistance) break;
                if (!sees(b)) continue;
                if (best < 0.0) best = distance[b];
                nearest.push_back(b);
            }
        }
        // Heat falls with the square of distance: 0.5 gives 4 and 2 gives 0.25. The floor keeps a
        // vertex on its bone from dividing by zero, and a vertex that sees no bone keeps heat 0.
        if (best >= 0.0) heat[v] = 1.0 / std::pow(std::max(best, floor), 2.0);
    };
    for (std::size_t v = 0; v < n; ++v) {
        assign(v, true);
        nearestStart[v + 1] = static_cast<std::uint32_t>(nearest.size());
    }
    // Gives each held vertex the largest heat there is, as though it lay on the bone. Its list
    // already names that bone alone.
    for (const std::uint32_t v : held) {
        if (v < n) heat[v] = 1.0 / (floor * floor);
    }

    // A piece that sees no bone anywhere would have no heat at all, and no
    // solution: it takes its nearest bones through the outline instead.
    const bool someCold = std::any_of(heat.begin(), heat.end(), [](double h) { return h == 0.0; });
    const std::vector<std::uint32_t> component =
        someCold ? Components(shape) : std::vector<std::uint32_t>();
    // Marked at the piece's root: one heated vertex is enough to warm a whole piece, since its
    // heat reaches the others through the mesh.
    std::vector<char> warm(someCold ? n : 0, 0);
    for (std::size_t v = 0; someCold && v < n; ++v) {
        if (heat[v] > 0.0) warm[component[v]] = 1;
    }
    // So would a vertex of no triangle with area that sees no bone: nothing
    // ties it to the rest.
    const auto loose = [&](std::size_t v) {
        const auto i = static_cast<Eigen::Index>(v);
        return heat[v] == 0.0 && !(laplacian.stiffness.coeff(i, i) > 0.0);
    };
    std::vector<char> cold(someCold ? n : 0, 0);
    for (std::size_t v = 0; someCold && v < n; ++v) cold[v] = !warm[component[v]] || loose(v);
    // The lists lie end to end, so giving bones to a vertex that had none shifts all later ones;
    // both arrays are rebuilt and swapped in.
    if (std::find(cold.begin(), cold.end(), 1) != cold.end()) {
        std::vector<std::uint32_t> kept;
        std::vector<std::uint32_t> keptStart(n + 1, 0);
        for (std::size_t v = 0; v < n; ++v) {
            if (!cold[v]) {
                kept.insert(kept.end(), nearest.begin() + nearestStart[v],
                            nearest.begin() + nearestStart[v + 1]);
            } else {
                const std::size_t before = nearest.size();
                assign(v, false);
                kept.insert(kept.end(), nearest.begin() + static_cast<std::ptrdiff_t>(before),
                            nearest.end());
                // Drops what assign just appended, now that it is copied, so nearest doesn't grow
                // with each cold vertex. The old offsets stay valid for the vertices still to
                // come.
                nearest.resize(before);
            }
            keptStart[v + 1] = static_cast<std::uint32_t>(kept.size());
        }
        nearest.swap(kept);
        nearestStart.swap(keptStart);
    }

    HeatSystem system;
    system.rhs =
        Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(boneCount));
    Eigen::VectorXd diagonal(static_cast<Eigen::Index>(n));
    for (std::size_t v = 0; v < n; ++v) {
        const auto i = static_cast<Eigen::Index>(v);
        // A vertex of no triangle with area has no mass: it takes its bone
        // alone, as though it had a neighbour's.
        const double mass = laplacian.mass[i] > 0.0 ? laplacian.mass[i] : meanMass;
        // A vertex with no heat in a warm piece gets 0 here and an empty right-hand side, so its
        // weights come from its neighbours alone.
        diagonal[i] = mass * heat[v];
        const std::uint32_t shared = nearestStart[v + 1] - nearestStart[v];
        for (std::uint32_t k = nearestStart[v]; k < nearestStart[v + 1]; ++k) {
            // The bones split the diagonal evenly: mass 2 and heat 4 give 8, or 4 each for two
            // bones. Each row of the right-hand side thus sums to the heat added to the matrix,
            // and as the rows of a cotangent stiffness sum to zero, a vertex's solved weights sum
            // to 1 up to rounding.
            system.rhs(i, nearest[k]) = diagonal[i] / shared;
        }
    }
    // The stiffness is moved out here, so anything that reads it, such as the loose test, must
    // come earlier.
    system.matrix = std::move(laplacian.stiffness);
    for (Eigen::Index i = 0; i < system.matrix.rows(); ++i) {
        // coeffRef creates the diagonal entry if the stiffness has none, as may be so for a vertex
        // in no triangle.
        system.matrix.coeffRef(i, i) += diagonal[i];
    }
    return system;
}

// Needs no scaling step of its own before trimming, because the system already makes the weights
// of a vertex sum to 1.
WeightsResult BoneHeatWeights(const WeightShape& shape, std::span<const BoneSegment> bones,
                              std::size_t influences) {
    HeatSystem system = BuildHeatSystem(shape, bones);
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(system.matrix);
    if (solver.info() != Eigen::Success) {
        return {std::nullopt, "the mesh's heat equation could not be factored"};
    }
    // In place: the solver permutes and solves its destination itself.
    Eigen::MatrixXd& solved = system.rhs;
    solved = solver.solve(solved);
    // A factorisation can succeed and still give infinite or undefined values, so the numbers are
    // checked as well as the status.
    if (solver.info() != Eigen::Success || !solved.allFinite()) {
        return {std::nullopt, "the mesh's heat equation has no finite solution"};
    }
    VertexWeights weights(shape.positions.size(), bones.size());
    // A block of vertices at a time, bone by bone as the solution lies in
    // memory, then trimmed while the block is at hand.
    constexpr std::size_t kBlock = 64;
    // The last block may be short: 130 vertices go as 0 to 63, 64 to 127, then 128 and 129.
    for (std::size_t first = 0; first < weights.vertices; first += kBlock) {
        const std::size_t last = std::min(first + kBlock, weights.vertices);
        for (std::size_t b = 0; b < weights.bones; ++b) {
            const double* column = solved.col(static_cast<Eigen::Index>(b)).data();
            for (std::size_t v = first; v < last; ++v) {
                // Weights lie vertex by vertex while the solution lies bone by bone: with 5 bones,
                // vertex 3 and bone 2 go to slot 17. The clamp takes off small overshoots of the
                // solve.
                weights.values[v * weights.bones + b] =
                    static_cast<float>(std::clamp(column[v], 0.0, 1.0));
            }
        }
        // Trimming compares a vertex's bones with each other, so it has to wait until all bones of
        // the block are written.
        for (std::size_t v = first; v < last; ++v) KeepStrongest(weights.Vertex(v), influences);
    }
    return {std::move(weights), {}};
}

}  // namespace skm
