/*
 * Finds each bone's weights by minimising a quadratic energy over the mesh, with some vertices
 * pinned to a bone and the others kept within 0 to 1. Handles picks the pinned vertices, and
 * SolveBiharmonic builds the energy, solves the first round for all bones together, then refines
 * bone by bone. BiharmonicWeights clamps, scales and trims that result. Reduced systems hold only
 * the free vertices, renumbered through an index map that Restrict and the right-hand sides must
 * share.
 */
#include "viewer/weights/BiharmonicWeights.h"

#include <Eigen/SparseCholesky>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "viewer/weights/BoneHeat.h"
#include "viewer/weights/MeshLaplacian.h"

namespace skm {

namespace {

// One marker with two uses: in a handle list it means held to no bone, in an index map it means
// left out of the reduced system.
constexpr std::uint32_t kFree = kNotHeld;

using Sparse = Eigen::SparseMatrix<double>;
using Solver = Eigen::SimplicialLDLT<Sparse>;

// Union-find over triangle corners, giving each vertex the number of its piece's root vertex.
// Triangles 0 1 2 and 2 3 4 put vertices 0 to 4 under root 0, while a vertex in no triangle is its
// own root.
std::vector<std::uint32_t> Components(const WeightShape& shape) {
    std::vector<std::uint32_t> parent(shape.positions.size());
    std::iota(parent.begin(), parent.end(), 0u);
    // Each step also points the vertex at its grandparent, which shortens the path for later
    // lookups; a root points at itself and ends the walk.
    const auto find = [&](std::uint32_t v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    };
    for (const MeshTriangle& t : shape.triangles) {
        const auto a = find(static_cast<std::uint32_t>(t.v[0]));
        for (int k = 1; k < 3; ++k) {
            const auto b = find(static_cast<std::uint32_t>(t.v[k]));
            // Hanging b under a leaves a as the root, so it stays valid for the triangle's third
            // corner.
            if (a != b) parent[b] = a;
        }
    }
    // After this pass each entry is the root itself, so callers can use it as an array index
    // without another lookup.
    for (std::uint32_t v = 0; v < parent.size(); ++v) parent[v] = find(v);
    return parent;
}

// The bone each vertex is held to, or kFree.
std::vector<std::uint32_t> Handles(const WeightShape& shape, std::span<const BoneSegment> bones) {
    const std::size_t n = shape.positions.size();
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (const Point2D& p : shape.positions) {
        minX = std::min<double>(minX, p.x);
        maxX = std::max<double>(maxX, p.x);
        minY = std::min<double>(minY, p.y);
        maxY = std::max<double>(maxY, p.y);
    }
    // The floor keeps the tolerance above zero even if all vertices coincide. For a box 300 by 400
    // the diagonal is 500, so distances within 0.0005 count as the same.
    const double scale = std::max(std::hypot(maxX - minX, maxY - minY), 1e-30);
    const double same = 1e-6 * scale;
    double edgeSum = 0.0;
    for (const MeshTriangle& t : shape.triangles) {
        for (int k = 0; k < 3; ++k) {
            const Point2D& a = shape.positions[static_cast<std::size_t>(t.v[k])];
            const Point2D& b = shape.positions[static_cast<std::size_t>(t.v[(k + 1) % 3])];
            edgeSum += std::hypot(double(a.x) - b.x, double(a.y) - b.y);
        }
    }
    // Mean edge length with three edges a triangle, so an edge shared by two triangles counts
    // twice. It is kept at or above the tolerance because the stretch count below divides by it.
    const double spacing = std::max(edgeSum / (3.0 * double(shape.triangles.size())), same);

    // The bone a vertex is strictly nearest, or kFree at a tie.
    const auto nearestBone = [&](std::size_t v) {
        // Tracks the two smallest distances: for 5, 3, 4 they end as 3 and 4, a gap of 1. With a
        // single bone the second stays infinite, so that bone wins.
        double best = HUGE_VAL, second = HUGE_VAL;
        std::uint32_t bone = kFree;
        for (std::size_t b = 0; b < bones.size(); ++b) {
            const double d = SegmentDistance(shape.positions[v], bones[b]);
            if (d < best) {
                second = best;
                best = d;
                bone = static_cast<std::uint32_t>(b);
            } else {
                second = std::min(second, d);
            }
        }
        return second - best > same ? bone : kFree;
    };

    std::vector<std::uint32_t> handle(n, kFree);
    for (std::size_t v = 0; v < n; ++v) {
        const std::uint32_t b = nearestBone(v);
        // Every vertex lying on a bone is held, however many there are; the stretches below then
        // add vertices that are merely close.
        if (b != kFree && SegmentDistance(shape.positions[v], bones[b]) <= same) handle[v] = b;
    }
    // And the vertex nearest each stretch of a bone half a mesh's edge long,
    // when that bone alone is its nearest, within an edge.
    std::vector<std::uint32_t> stretchStart(bones.size() + 1, 0);
    for (std::size_t b = 0; b < bones.size(); ++b) {
        const BoneSegment& bone = bones[b];
        const double length =
            std::hypot(double(bone.tail.x) - bone.head.x, double(bone.tail.y) - bone.head.y);
        // Running totals, so bone b owns the slots from stretchStart[b] up to but not including
        // stretchStart[b + 1]. A bone 10 long with spacing 4 gets ceil(20 / 4) = 5 slots. The
        // clamp gives a zero-length bone one slot and bounds the memory a very long one can take.
        stretchStart[b + 1] =
            stretchStart[b] +
            static_cast<std::uint32_t>(std::clamp(std::ceil(2.0 * length / spacing), 1.0, 4096.0));
    }
    // n stands for a stretch that no vertex has claimed.
    std::vector<std::size_t> nearestVertex(stretchStart.back(), n);
    std::vector<double> nearestDistance(stretchStart.back(), HUGE_VAL);
    for (std::size_t v = 0; v < n; ++v) {
        const std::uint32_t b = nearestBone(v);
        if (b == kFree) continue;
        const BoneSegment& bone = bones[b];
        const double d = SegmentDistance(shape.positions[v], bone);
        if (d > spacing) continue;
        const double dx = double(bone.tail.x) - bone.head.x, dy = double(bone.tail.y) - bone.head.y;
        const double lengthSquared = dx * dx + dy * dy;
        const double t = lengthSquared > 0.0
                             ? std::clamp(((shape.positions[v].x - bone.head.x) * dx +
                                           (shape.positions[v].y - bone.head.y) * dy) /
                                              lengthSquared,
                                          0.0, 1.0)
                             : 0.0;
        const std::uint32_t stretches = stretchStart[b + 1] - stretchStart[b];
        // t reaches 1 at the tail, which would land one slot past the bone's last. With 5
        // stretches, t of 0.5 gives slot 2 and t of 1 gives 5, brought back to 4.
        const std::uint32_t k =
            stretchStart[b] + std::min(stretches - 1, static_cast<std::uint32_t>(t * stretches));
        if (d < nearestDistance[k]) {
            nearestDistance[k] = d;
            nearestVertex[k] = v;
        }
    }
    for (std::size_t b = 0; b < bones.size(); ++b) {
        for (std::uint32_t k = stretchStart[b]; k < stretchStart[b + 1]; ++k) {
            // This can't move a vertex from one bone to another: a vertex competes only for the
            // bone it is strictly nearest, the same one the pass above would have held it to.
            if (nearestVertex[k] < n) handle[nearestVertex[k]] = static_cast<std::uint32_t>(b);
        }
    }
    // A piece with no vertex held has no one solution: its vertex nearest a
    // bone is held to that bone.
    const std::vector<std::uint32_t> component = Components(shape);
    std::vector<char> held(n, 0);
    for (std::size_t v = 0; v < n; ++v) {
        if (handle[v] != kFree) held[component[v]] = 1;
    }
    // These three are indexed by a piece's root, so only root entries of pieces with nothing held
    // get filled; the others keep n and are passed over at the end.
    std::vector<double> closest(n, HUGE_VAL);
    std::vector<std::size_t> closestVertex(n, n);
    std::vector<std::uint32_t> closestBone(n, 0);
    for (std::size_t v = 0; v < n; ++v) {
        const std::uint32_t c = component[v];
        if (held[c]) continue;
        for (std::size_t b = 0; b < bones.size(); ++b) {
            const double d = SegmentDistance(shape.positions[v], bones[b]);
            if (d < closest[c]) {
                closest[c] = d;
                closestVertex[c] = v;
                closestBone[c] = static_cast<std::uint32_t>(b);
            }
        }
    }
    for (std::size_t c = 0; c < n; ++c) {
        if (closestVertex[c] < n) handle[closestVertex[c]] = closestBone[c];
    }
    return handle;
}

// Q restricted to the vertices `index` numbers (kFree for the rest).
Sparse Restrict(const Sparse& q, const std::vector<std::uint32_t>& index, Eigen::Index size) {
    // An entry survives only if both its row and its column are free. An index of {0, kFree, 1}
    // turns a 3 by 3 matrix into the 2 by 2 one of vertices 0 and 2.
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(static_cast<std::size_t>(q.nonZeros()));
    for (Eigen::Index column = 0; column < q.outerSize(); ++column) {
        const std::uint32_t j = index[static_cast<std::size_t>(column)];
        if (j == kFree) continue;
        for (Sparse::InnerIterator it(q, column); it; ++it) {
            const std::uint32_t i = index[static_cast<std::size_t>(it.row())];
            if (i != kFree) entries.emplace_back(i, j, it.value());
        }
    }
    Sparse out(size, size);
    out.setFromTriplets(entries.begin(), entries.end());
    return out;
}

}  // namespace

// Needs at least one vertex and one triangle, since means are taken over both. When error is set,
// the weights may be unsized or filled for some bones only, so callers must look at error first.
BiharmonicSolution SolveBiharmonic(const WeightShape& shape, std::span<const BoneSegment> bones,
                                   int rounds) {
    const std::size_t n = shape.positions.size();
    const auto size = static_cast<Eigen::Index>(n);
    const MeshLaplacian laplacian = CotangentLaplacian(shape);
    // Written as a negated comparison so that a mean that is not a number is also replaced by 1.
    double meanMass = laplacian.mass.sum() / static_cast<double>(n);
    if (!(meanMass > 0.0)) meanMass = 1.0;
    Eigen::VectorXd inverseMass(size);
    for (Eigen::Index i = 0; i < size; ++i) {
        // A vertex without mass borrows the mean, as its reciprocal would otherwise be infinite
        // and spread through the energy.
        inverseMass[i] = 1.0 / (laplacian.mass[i] > 0.0 ? laplacian.mass[i] : meanMass);
    }
    BiharmonicSolution out;
    // The stiffness links vertices that share an edge, so this product links vertices up to two
    // edges apart and is denser than the stiffness.
    out.energy = laplacian.stiffness * inverseMass.asDiagonal() * laplacian.stiffness;
    out.energy.makeCompressed();
    const Sparse& q = out.energy;
    out.handle = Handles(shape, bones);
    std::vector<std::uint32_t>& handle = out.handle;
    // A vertex of no triangle with area has no energy to settle it: it is
    // held to its nearest bone.
    for (std::size_t v = 0; v < n; ++v) {
        const auto i = static_cast<Eigen::Index>(v);
        if (handle[v] != kFree || laplacian.stiffness.coeff(i, i) > 0.0) continue;
        double best = HUGE_VAL;
        for (std::size_t b = 0; b < bones.size(); ++b) {
            const double d = SegmentDistance(shape.positions[v], bones[b]);
            if (d < best) {
                best = d;
                handle[v] = static_cast<std::uint32_t>(b);
            }
        }
    }

    // The first round of every bone frees the same vertices, all but the
    // bones' own: one factorisation serves them all.
    std::vector<std::uint32_t> index(n);
    std::uint32_t freeCount = 0;
    // Free vertices are numbered in order: handles of {free, bone 0, free} give {0, kFree, 1} and
    // a count of 2.
    for (std::size_t v = 0; v < n; ++v) index[v] = handle[v] == kFree ? freeCount++ : kFree;
    Eigen::MatrixXd first(size, static_cast<Eigen::Index>(bones.size()));
    {
        // One column a bone, with a 1 at each vertex held to it. Vertices held to other bones stay
        // 0 there, which is the value they are pinned to.
        Eigen::SparseMatrix<double> held(size, static_cast<Eigen::Index>(bones.size()));
        std::vector<Eigen::Triplet<double>> ones;
        for (std::size_t v = 0; v < n; ++v) {
            if (handle[v] != kFree) ones.emplace_back(v, handle[v], 1.0);
        }
        held.setFromTriplets(ones.begin(), ones.end());
        // What the held values add to each vertex's energy gradient. Setting the gradient to zero
        // at the free vertices moves this to the right-hand side, hence the minus sign below.
        const Eigen::MatrixXd pull = Eigen::MatrixXd(q * held);
        first = Eigen::MatrixXd(held);
        // With no vertex free the held values are already the answer, and there is no system to
        // factor.
        if (freeCount > 0) {
            Eigen::MatrixXd rhs(freeCount, static_cast<Eigen::Index>(bones.size()));
            for (std::size_t v = 0; v < n; ++v) {
                if (index[v] != kFree) rhs.row(index[v]) = -pull.row(static_cast<Eigen::Index>(v));
            }
            const Solver solver(Restrict(q, index, freeCount));
            if (solver.info() != Eigen::Success) {
                out.error = "the mesh's biharmonic system could not be factored";
                return out;
            }
            const Eigen::MatrixXd solved = solver.solve(rhs);
            if (!solved.allFinite()) {
                out.error = "the mesh's biharmonic system has no finite solution";
                return out;
            }
            for (std::size_t v = 0; v < n; ++v) {
                if (index[v] != kFree) {
                    // Only free rows are overwritten; held rows keep the 1 or 0 copied from held.
                    first.row(static_cast<Eigen::Index>(v)) = solved.row(index[v]);
                }
            }
        }
    }

    out.weights.resize(size, static_cast<Eigen::Index>(bones.size()));
    // fixed[v]: -1 free, else the value held (a handle's, or a bound's).
    std::vector<double> fixed(n);
    Eigen::VectorXd x(size);
    for (std::size_t b = 0; b < bones.size(); ++b) {
        for (std::size_t v = 0; v < n; ++v) {
            fixed[v] = handle[v] == kFree ? -1.0 : (handle[v] == b ? 1.0 : 0.0);
        }
        // Round 0 only checks this shared solution against the bounds. With rounds of 1 the loop
        // changes nothing in x, so the result is the unbounded solve.
        x = first.col(static_cast<Eigen::Index>(b));
        bool settled = false;
        for (int round = 0; round < rounds && !settled; ++round) {
            if (round > 0) {
                freeCount = 0;
                for (std::size_t v = 0; v < n; ++v) {
                    index[v] = fixed[v] < 0.0 ? freeCount++ : kFree;
                    // Free entries go back to zero so that q * x below holds the pull of the fixed
                    // values alone; the previous solution left in place would be counted into the
                    // right-hand side.
                    x[static_cast<Eigen::Index>(v)] = fixed[v] < 0.0 ? 0.0 : fixed[v];
                }
            }
            if (round > 0 && freeCount > 0) {
                const Eigen::VectorXd pull = q * x;
                Eigen::VectorXd rhs(freeCount);
                for (std::size_t v = 0; v < n; ++v) {
                    if (index[v] != kFree) rhs[index[v]] = -pull[static_cast<Eigen::Index>(v)];
                }
                const Solver solver(Restrict(q, index, freeCount));
                if (solver.info() != Eigen::Success) {
                    out.error = "the mesh's biharmonic system could not be factored";
                    return out;
                }
                const Eigen::VectorXd solved = solver.solve(rhs);
                if (!solved.allFinite()) {
                    out.error = "the mesh's biharmonic system has no finite solution";
                    return out;
                }
                for (std::size_t v = 0; v < n; ++v) {
                    if (index[v] != kFree) x[static_cast<Eigen::Index>(v)] = solved[index[v]];
                }
            }
            // Bounds passed are held; bounds held whose multiplier would
            // rather move inward are freed.
            settled = true;
            // At a fixed vertex the sign says which way the energy falls. A weight held at 0 with
            // gradient -0.3 would lower the energy by rising, so it is freed; with +0.3 it stays
            // at 0.
            const Eigen::VectorXd gradient = q * x;
            const double tolerance = 1e-9;
            for (std::size_t v = 0; v < n; ++v) {
                const auto i = static_cast<Eigen::Index>(v);
                // Handles must be skipped here: their fixed values of 1 and 0 look the same as
                // bounds, and the tests below could free them.
                if (handle[v] != kFree) continue;
                if (fixed[v] < 0.0) {
                    // A free weight solved as -0.02 is fixed at 0, but x itself changes only in
                    // the next round's solve. The tolerance stops rounding noise from starting
                    // another round.
                    if (x[i] < -tolerance) {
                        fixed[v] = 0.0;
                        settled = false;
                    } else if (x[i] > 1.0 + tolerance) {
                        fixed[v] = 1.0;
                        settled = false;
                    }
                } else if ((fixed[v] == 0.0 && gradient[i] < -tolerance) ||
                           (fixed[v] == 1.0 && gradient[i] > tolerance)) {
                    fixed[v] = -1.0;
                    settled = false;
                }
            }
        }
        // If the rounds run out before settling, this is the last solve and may still pass the
        // bounds.
        out.weights.col(static_cast<Eigen::Index>(b)) = x;
    }
    return out;
}

WeightsResult BiharmonicWeights(const WeightShape& shape, std::span<const BoneSegment> bones,
                                std::size_t influences) {
    BiharmonicSolution solved = SolveBiharmonic(shape, bones);
    if (!solved.error.empty()) return {std::nullopt, std::move(solved.error)};
    const std::size_t n = shape.positions.size();
    VertexWeights weights(n, bones.size());
    for (std::size_t b = 0; b < bones.size(); ++b) {
        for (std::size_t v = 0; v < n; ++v) {
            // Removes what the solve may leave just outside 0 to 1, or further outside when its
            // rounds ran out.
            weights.At(v, b) = static_cast<float>(std::clamp(
                solved.weights(static_cast<Eigen::Index>(v), static_cast<Eigen::Index>(b)), 0.0,
                1.0));
        }
    }
    for (std::size_t v = 0; v < n; ++v) {
        std::span<float> row = weights.Vertex(v);
        float sum = 0.0f;
        for (const float w : row) sum += w;
        // Bones are solved separately, so a row need not sum to 1: 0.6 and 0.6 become 0.5 each. A
        // row of zeros is left alone, as dividing by its sum would give values that are not
        // numbers.
        if (sum > 0.0f) {
            for (float& w : row) w /= sum;
        }
        KeepStrongest(row, influences);
    }
    return {std::move(weights), {}};
}

}  // namespace skm
