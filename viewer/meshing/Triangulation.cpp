/*
 * Turns closed rings into a constrained triangle mesh and refines it with extra points.
 * Builder::Build starts from one triangle round everything, inserts the ring points one at a time,
 * forces the ring edges in by flips, restores the Delaunay property, marks the inside by counting
 * crossed outline edges, and then lets Refine add points. The order matters, as each step relies
 * on the links and flags left by the one before. Points and triangles live in two growing arrays
 * and refer to each other by index; triangles are rewritten in place or appended, so an index
 * stays valid while its corners may change.
 */
#include "viewer/meshing/Triangulation.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <utility>

namespace skm {

namespace {

constexpr std::int32_t kNone = -1;

// Side i is the edge from v[i + 1] to v[i + 2], indices modulo 3, and n[i] and fixed[i] speak of
// that same side. Two neighbours each hold a link and a `fixed` flag for their common edge, and
// both copies must agree, so code that changes one must change the other.
struct Triangle {
    std::int32_t v[3];  // counterclockwise
    std::int32_t n[3];  // n[i]: across the edge opposite v[i]
    bool fixed[3];      // whether that edge is one of the outline's
    bool live = true;   // inside the shape
};

// Twice the signed area of a, b, c: positive when c lies left of the line from a to b, negative to
// its right and 0 on it. For (0, 0), (1, 0), (0, 1) it is 1.
double Orient(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Positive when d lies inside the circle through counterclockwise a, b, c.
long double InCircle(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c,
                     const PlanePoint& d) {
    // Coordinates are taken relative to d before they are squared, which keeps the terms small and
    // loses less to rounding. With a, b, c at (0, 0), (2, 0), (0, 2), the point (1, 1) gives 8 and
    // (2, 2), on the circle, gives 0.
    const long double adx = static_cast<long double>(a.x) - d.x;
    const long double ady = static_cast<long double>(a.y) - d.y;
    const long double bdx = static_cast<long double>(b.x) - d.x;
    const long double bdy = static_cast<long double>(b.y) - d.y;
    const long double cdx = static_cast<long double>(c.x) - d.x;
    const long double cdy = static_cast<long double>(c.y) - d.y;
    const long double ad = adx * adx + ady * ady;
    const long double bd = bdx * bdx + bdy * bdy;
    const long double cd = cdx * cdx + cdy * cdy;
    return adx * (bdy * cd - bd * cdy) - ady * (bdx * cd - bd * cdx) + ad * (bdx * cdy - bdy * cdx);
}

double Distance2(const PlanePoint& a, const PlanePoint& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

class Builder {
public:
    explicit Builder(const Refinement& refinement) : refinement_(refinement) {}

    PlanarMesh Build(const std::vector<Ring>& rings);

private:
    // Falls through to 2 without a check, as SideTowards does, so the caller must know that
    // `vertex` is a corner of t.
    int IndexOf(std::int32_t t, std::int32_t vertex) const {
        const Triangle& tri = triangles_[static_cast<std::size_t>(t)];
        return tri.v[0] == vertex ? 0 : tri.v[1] == vertex ? 1 : 2;
    }
    int SideTowards(std::int32_t t, std::int32_t neighbour) const {
        const Triangle& tri = triangles_[static_cast<std::size_t>(t)];
        return tri.n[0] == neighbour ? 0 : tri.n[1] == neighbour ? 1 : 2;
    }
    // The reference goes stale when AddTriangle grows the array, so code that adds triangles
    // copies what it needs first.
    Triangle& T(std::int32_t t) { return triangles_[static_cast<std::size_t>(t)]; }
    const PlanePoint& P(std::int32_t v) const { return points_[static_cast<std::size_t>(v)]; }
    // Keeps vertexTriangle_ pointing at a triangle that has the vertex as a corner. A triangle
    // whose corners were rewritten needs this, or FindEdge could start its turn from one that no
    // longer holds the point.
    void Touch(std::int32_t t) {
        for (const std::int32_t v : T(t).v) vertexTriangle_[static_cast<std::size_t>(v)] = t;
    }
    void Relink(std::int32_t t, std::int32_t from, std::int32_t to) {
        if (t == kNone) return;
        Triangle& tri = T(t);
        for (std::int32_t& n : tri.n)
            if (n == from) n = to;
    }
    std::int32_t AddTriangle(const Triangle& tri) {
        triangles_.push_back(tri);
        return static_cast<std::int32_t>(triangles_.size() - 1);
    }
    std::int32_t AddPoint(const PlanePoint& p) {
        points_.push_back(p);
        vertexTriangle_.push_back(kNone);
        return static_cast<std::int32_t>(points_.size() - 1);
    }

    // The triangle holding q, walking from `start`; kNone where the walk
    // went on too long (which a fault of rounding could make it do).
    std::int32_t Locate(const PlanePoint& q, std::int32_t start) const;
    // The triangle and side of edge (a, b) seen from a, or {kNone, 0}.
    std::pair<std::int32_t, int> FindEdge(std::int32_t a, std::int32_t b) const;

    void Flip(std::int32_t t, int side);
    void Legalize(std::vector<std::pair<std::int32_t, int>>& edges);
    std::int32_t InsertInTriangle(const PlanePoint& q, std::int32_t t);
    std::int32_t SplitEdge(const PlanePoint& q, std::int32_t t, int side);
    std::int32_t Insert(const PlanePoint& q, std::int32_t start);
    bool InsertSegment(std::int32_t a, std::int32_t b, int depth);
    void MarkInside();
    void Refine();
    // Splits segment a-b at its middle unless it is shorter than `shortest`.
    bool SplitSegment(std::int32_t a, std::int32_t b, double shortest);

    const Refinement& refinement_;
    std::vector<PlanePoint> points_;
    std::vector<Triangle> triangles_;
    std::vector<std::int32_t> vertexTriangle_;
    // Where the search for the next ring point starts: by the last one put in, as neighbours in a
    // ring tend to be close.
    std::int32_t last_ = 0;
};

std::int32_t Builder::Locate(const PlanePoint& q, std::int32_t start) const {
    std::int32_t t = start;
    const std::size_t limit = triangles_.size() + 16;
    // Crosses a side that has q strictly beyond it until no such side is left, so a point on an
    // edge counts as inside. The side tried first changes with the step, which lets a walk that
    // returns to a triangle leave it another way.
    for (std::size_t step = 0; step < limit; ++step) {
        const Triangle& tri = triangles_[static_cast<std::size_t>(t)];
        std::int32_t next = kNone;
        for (int k = 0; k < 3; ++k) {
            const int i = static_cast<int>((k + step) % 3);
            if (Orient(P(tri.v[(i + 1) % 3]), P(tri.v[(i + 2) % 3]), q) < 0.0) {
                next = tri.n[i];
                break;
            }
        }
        if (next == kNone) return t;
        t = next;
    }
    return kNone;
}

std::pair<std::int32_t, int> Builder::FindEdge(std::int32_t a, std::int32_t b) const {
    // Round a one way, and where that meets the outside (round a corner of
    // the enclosing triangle) the other way too.
    for (const int turn : {1, 2}) {
        // Turning over side k + 1 goes counterclockwise about a, over side k + 2 clockwise. Coming
        // back to `first` means that the whole fan was seen and a-b is no edge.
        std::int32_t t = vertexTriangle_[static_cast<std::size_t>(a)];
        const std::int32_t first = t;
        for (std::size_t step = 0; step < triangles_.size() && t != kNone; ++step) {
            const Triangle& tri = triangles_[static_cast<std::size_t>(t)];
            const int k = IndexOf(t, a);
            if (tri.v[(k + 1) % 3] == b) return {t, (k + 2) % 3};
            if (tri.v[(k + 2) % 3] == b) return {t, (k + 1) % 3};
            t = tri.n[(k + turn) % 3];
            if (t == first) return {kNone, 0};
        }
    }
    return {kNone, 0};
}

// Edge `side` of t, between t = (p, q, r) and u = (s, r, q), becomes p-s.
void Builder::Flip(std::int32_t t, int side) {
    // The links and flags of the four outer edges are read out first, since a and b are references
    // to the slots about to be overwritten. The new edge is not fixed, whatever the old one was,
    // and both triangles take t's `live`, so the two must agree in it beforehand.
    Triangle& a = T(t);
    const std::int32_t u = a.n[side];
    Triangle& b = T(u);
    const int j = SideTowards(u, t);
    const std::int32_t p = a.v[side], q = a.v[(side + 1) % 3], r = a.v[(side + 2) % 3];
    const std::int32_t s = b.v[j];
    const std::int32_t nRP = a.n[(side + 1) % 3], nPQ = a.n[(side + 2) % 3];
    const bool fRP = a.fixed[(side + 1) % 3], fPQ = a.fixed[(side + 2) % 3];
    const std::int32_t nQS = b.n[(j + 1) % 3], nSR = b.n[(j + 2) % 3];
    const bool fQS = b.fixed[(j + 1) % 3], fSR = b.fixed[(j + 2) % 3];
    const bool live = a.live;
    a = Triangle{{p, q, s}, {nQS, u, nPQ}, {fQS, false, fPQ}, live};
    b = Triangle{{s, r, p}, {nRP, t, nSR}, {fRP, false, fSR}, live};
    Relink(nQS, u, t);
    Relink(nRP, t, u);
    Touch(t);
    Touch(u);
}

void Builder::Legalize(std::vector<std::pair<std::int32_t, int>>& edges) {
    // Each flip makes the triangulation more Delaunay, so this ends; the
    // bound guards against rounding that would flip an edge back and forth.
    std::size_t budget = 64 * triangles_.size() + 1024;
    while (!edges.empty() && budget-- > 0) {
        const auto [t, side] = edges.back();
        edges.pop_back();
        const Triangle& tri = T(t);
        if (tri.fixed[side]) continue;
        const std::int32_t u = tri.n[side];
        if (u == kNone || T(u).live != tri.live) continue;
        const std::int32_t s = T(u).v[SideTowards(u, t)];
        const long double in = InCircle(P(tri.v[0]), P(tri.v[1]), P(tri.v[2]), P(s));
        // Four points on one circle stay as they are.
        if (!(in > 0.0L)) continue;
        // A flip needs the quadrilateral convex.
        const PlanePoint& p = P(tri.v[side]);
        // The ends of the edge must lie strictly on opposite sides of the line p-s, the first to
        // its right and the second to its left. Otherwise the flipped triangles would overlap or
        // be flat.
        if (Orient(p, P(s), P(tri.v[(side + 1) % 3])) >= 0.0 ||
            Orient(p, P(s), P(tri.v[(side + 2) % 3])) <= 0.0) {
            continue;
        }
        Flip(t, side);
        // Side 0 of t and side 2 of u are the outer edges opposite p, both formerly u's. After an
        // insertion p is the new point, so the test spreads outwards from it.
        edges.emplace_back(t, 0);
        edges.emplace_back(u, 2);
    }
    edges.clear();
}

std::int32_t Builder::InsertInTriangle(const PlanePoint& q, std::int32_t t) {
    // A copy, because AddTriangle may move the array and slot t is itself overwritten below.
    const Triangle old = T(t);
    const std::int32_t v = AddPoint(q);
    const std::int32_t a = old.v[0], b = old.v[1], c = old.v[2];
    const std::int32_t t1 = AddTriangle({});
    const std::int32_t t2 = AddTriangle({});
    // Slot t keeps the edge a-b, so the neighbour there needs no relinking, while b-c goes to t1
    // and c-a to t2. The new point is corner 2 of all three, hence side 2 of each is the outer
    // edge to check.
    T(t) = Triangle{{a, b, v}, {t1, t2, old.n[2]}, {false, false, old.fixed[2]}, old.live};
    T(t1) = Triangle{{b, c, v}, {t2, t, old.n[0]}, {false, false, old.fixed[0]}, old.live};
    T(t2) = Triangle{{c, a, v}, {t, t1, old.n[1]}, {false, false, old.fixed[1]}, old.live};
    Relink(old.n[0], t, t1);
    Relink(old.n[1], t, t2);
    Touch(t);
    Touch(t1);
    Touch(t2);
    std::vector<std::pair<std::int32_t, int>> edges{{t, 2}, {t1, 2}, {t2, 2}};
    Legalize(edges);
    last_ = t;
    return v;
}

std::int32_t Builder::SplitEdge(const PlanePoint& q, std::int32_t t, int side) {
    // t = (a, b, c) with the edge b-c opposite a; u = (d, c, b) beyond it.
    const Triangle ta = T(t);
    // There must be a triangle beyond the edge. The ring points lie strictly inside the enclosing
    // triangle, so its border edges, the ones without a neighbour, are not split.
    const std::int32_t u = ta.n[side];
    const int j = SideTowards(u, t);
    const Triangle tu = T(u);
    const std::int32_t a = ta.v[side], b = ta.v[(side + 1) % 3], c = ta.v[(side + 2) % 3];
    const std::int32_t d = tu.v[j];
    const std::int32_t nCA = ta.n[(side + 1) % 3], nAB = ta.n[(side + 2) % 3];
    const bool fCA = ta.fixed[(side + 1) % 3], fAB = ta.fixed[(side + 2) % 3];
    const std::int32_t nBD = tu.n[(j + 1) % 3], nDC = tu.n[(j + 2) % 3];
    const bool fBD = tu.fixed[(j + 1) % 3], fDC = tu.fixed[(j + 2) % 3];
    // Both halves inherit the flag, seen from either side, so a split outline edge remains part of
    // the outline. `live` is carried over separately for the two sides, which can differ across
    // the outline.
    const bool fixed = ta.fixed[side];
    const std::int32_t v = AddPoint(q);
    const std::int32_t t1 = AddTriangle({});
    const std::int32_t u1 = AddTriangle({});
    T(t) = Triangle{{a, b, v}, {u1, t1, nAB}, {fixed, false, fAB}, ta.live};
    T(t1) = Triangle{{a, v, c}, {u, nCA, t}, {fixed, fCA, false}, ta.live};
    T(u) = Triangle{{d, c, v}, {t1, u1, nDC}, {fixed, false, fDC}, tu.live};
    T(u1) = Triangle{{d, v, b}, {t, nBD, u}, {fixed, fBD, false}, tu.live};
    Relink(nCA, t, t1);
    Relink(nBD, u, u1);
    Touch(t);
    Touch(t1);
    Touch(u);
    Touch(u1);
    std::vector<std::pair<std::int32_t, int>> edges{{t, 2}, {t1, 1}, {u, 2}, {u1, 1}};
    Legalize(edges);
    last_ = t;
    return v;
}

std::int32_t Builder::Insert(const PlanePoint& q, std::int32_t start) {
    const std::int32_t t = Locate(q, start);
    if (t == kNone) return kNone;
    const Triangle& tri = T(t);
    // A point with the coordinates of a corner gives that corner's index, so repeated ring points
    // share one vertex. This comes before the edge test because a corner also lies on two edges,
    // and splitting one there would make a flat triangle.
    for (int i = 0; i < 3; ++i) {
        if (P(tri.v[i]).x == q.x && P(tri.v[i]).y == q.y) return tri.v[i];
    }
    for (int i = 0; i < 3; ++i) {
        if (Orient(P(tri.v[(i + 1) % 3]), P(tri.v[(i + 2) % 3]), q) == 0.0) {
            return SplitEdge(q, t, i);
        }
    }
    return InsertInTriangle(q, t);
}

// Makes a-b an edge of the outline: by Sloan's flips of the edges crossing
// it, after which Delaunay is restored by the global pass in Build. A point
// on the segment splits it in two.
bool Builder::InsertSegment(std::int32_t a, std::int32_t b, int depth) {
    if (a == b || depth > 64) return false;
    const auto mark = [&](std::int32_t t, int side) {
        T(t).fixed[side] = true;
        const std::int32_t u = T(t).n[side];
        T(u).fixed[SideTowards(u, t)] = true;
    };
    if (const auto [t, side] = FindEdge(a, b); t != kNone) {
        mark(t, side);
        return true;
    }
    const PlanePoint& pa = P(a);
    const PlanePoint& pb = P(b);
    // The triangle round a that the segment leaves a through.
    std::int32_t t = vertexTriangle_[static_cast<std::size_t>(a)];
    const std::int32_t first = t;
    std::int32_t at = kNone;
    // Turns counterclockwise about a. A ring point has triangles all round it, so the turn meets
    // no border and ends back at `first`.
    for (std::size_t step = 0; step < triangles_.size(); ++step) {
        const int k = IndexOf(t, a);
        const std::int32_t c = T(t).v[(k + 1) % 3];
        const std::int32_t d = T(t).v[(k + 2) % 3];
        const double oc = Orient(pa, pb, P(c));
        const double od = Orient(pa, pb, P(d));
        // Tells points ahead of a from points behind it on the line. That suffices: c and d are
        // joined to a by an edge, which no vertex interrupts, so they cannot lie beyond b.
        const auto between = [&](std::int32_t v) {
            const PlanePoint& pv = P(v);
            return (pv.x - pa.x) * (pb.x - pa.x) + (pv.y - pa.y) * (pb.y - pa.y) > 0.0;
        };
        if (oc == 0.0 && between(c))
            return InsertSegment(a, c, depth + 1) && InsertSegment(c, b, depth + 1);
        if (od == 0.0 && between(d))
            return InsertSegment(a, d, depth + 1) && InsertSegment(d, b, depth + 1);
        if (oc < 0.0 && od > 0.0) {
            at = t;
            break;
        }
        t = T(t).n[(k + 1) % 3];
        if (t == first) break;
    }
    if (at == kNone) return false;
    // The edges crossed, by their ends, walking from a to b.
    std::deque<std::pair<std::int32_t, std::int32_t>> crossed;
    {
        const int k = IndexOf(at, a);
        std::int32_t right = T(at).v[(k + 1) % 3];
        std::int32_t left = T(at).v[(k + 2) % 3];
        std::int32_t tri = at;
        for (std::size_t step = 0; step < triangles_.size(); ++step) {
            // Edges are kept by their end points, because the flips below change which triangle
            // and side they have.
            crossed.emplace_back(right, left);
            // Across edge right-left, away from a.
            int side = 0;
            while (T(tri).v[side] == right || T(tri).v[side] == left) ++side;
            const std::int32_t next = T(tri).n[side];
            if (next == kNone) return false;
            const std::int32_t e = T(next).v[SideTowards(next, tri)];
            if (e == b) break;
            const double oe = Orient(pa, pb, P(e));
            // The segment runs through e, so it is made in two parts. Nothing has been flipped
            // yet, so the list gathered can be dropped.
            if (oe == 0.0) {
                return InsertSegment(a, e, depth + 1) && InsertSegment(e, b, depth + 1);
            }
            // e replaces the end on its own side of the line, so that right-left is again the edge
            // the segment crosses next.
            if (oe < 0.0) {
                right = e;
            } else {
                left = e;
            }
            tri = next;
        }
    }
    // Ends the loop if edges keep going to the back without becoming flippable; FindEdge below
    // then settles whether a-b was reached.
    std::size_t budget = 16 * crossed.size() * crossed.size() + 1024;
    while (!crossed.empty() && budget-- > 0) {
        const auto [u, w] = crossed.front();
        crossed.pop_front();
        const auto [tri, side] = FindEdge(u, w);
        if (tri == kNone) return false;
        const std::int32_t other = T(tri).n[side];
        const std::int32_t p = T(tri).v[side];
        const std::int32_t s = T(other).v[SideTowards(other, tri)];
        const double ou = Orient(P(p), P(s), P(u));
        const double ow = Orient(P(p), P(s), P(w));
        // u and w must lie strictly on opposite sides of p-s. An edge that fails is tried again
        // after others have been flipped, which can change the shape round it.
        if (!((ou > 0.0 && ow < 0.0) || (ou < 0.0 && ow > 0.0))) {
            crossed.emplace_back(u, w);  // not convex yet
            continue;
        }
        Flip(tri, side);
        // An edge with an end in a or b does not cross the segment between its ends, so only the
        // others are tested and queued again.
        if (p != a && p != b && s != a && s != b) {
            const double op = Orient(pa, pb, P(p));
            const double os = Orient(pa, pb, P(s));
            if ((op > 0.0 && os < 0.0) || (op < 0.0 && os > 0.0)) crossed.emplace_back(p, s);
        }
    }
    if (const auto [tri, side] = FindEdge(a, b); tri != kNone) {
        mark(tri, side);
        return true;
    }
    return false;
}

// Inside is where a ray from beyond every ring crosses an odd number of
// them.
void Builder::MarkInside() {
    // Depth is the fewest outline edges crossed on the way from a corner of the enclosing
    // triangle. Steps over plain edges cost 0 and go to the front of the queue, steps over outline
    // edges cost 1 and go to the back, which hands triangles out in order of depth. An outer ring
    // gives 1, a hole in it 2 and an island in the hole 3, so odd is inside, whichever way the
    // rings run.
    std::vector<int> depth(triangles_.size(), -1);
    std::deque<std::int32_t> queue;
    const std::int32_t start = vertexTriangle_[0];
    depth[static_cast<std::size_t>(start)] = 0;
    queue.push_back(start);
    while (!queue.empty()) {
        const std::int32_t t = queue.front();
        queue.pop_front();
        const int d = depth[static_cast<std::size_t>(t)];
        for (int i = 0; i < 3; ++i) {
            const std::int32_t u = T(t).n[i];
            if (u == kNone) continue;
            const int du = d + (T(t).fixed[i] ? 1 : 0);
            int& known = depth[static_cast<std::size_t>(u)];
            if (known != -1 && known <= du) continue;
            known = du;
            if (T(t).fixed[i]) {
                queue.push_back(u);
            } else {
                queue.push_front(u);
            }
        }
    }
    // A triangle that was not reached has -1, whose remainder is -1, and so counts as outside.
    for (std::size_t t = 0; t < triangles_.size(); ++t) triangles_[t].live = depth[t] % 2 == 1;
}

// Looks the edge up by its ends, since earlier splits may have changed the triangles, and does
// nothing unless a-b is still an outline edge. A bound of twice `shortestEdge` keeps the halves
// long enough: with `shortestEdge` 2 the bound is 4, so a segment of 4 becomes two of 2 and one of
// 3.9 stays.
bool Builder::SplitSegment(std::int32_t a, std::int32_t b, double shortest) {
    const auto [t, side] = FindEdge(a, b);
    if (t == kNone || !T(t).fixed[side]) return false;
    if (Distance2(P(a), P(b)) < shortest * shortest) return false;
    const PlanePoint m{(P(a).x + P(b).x) / 2.0, (P(a).y + P(b).y) / 2.0};
    SplitEdge(m, t, side);
    return true;
}

void Builder::Refine() {
    const double sinBound =
        std::sin(std::clamp(refinement_.minAngleDegrees, 0.0, 30.0) * std::numbers::pi / 180.0);
    const double longest2 = refinement_.longestEdge > 0.0
                                ? refinement_.longestEdge * refinement_.longestEdge
                                : std::numeric_limits<double>::infinity();
    const double shortest = refinement_.shortestEdge;
    // The spacing is a bound, where the angle is a wish: a triangle too long
    // is split down to this, however thin the shape it lies in.
    constexpr double kFloor = 1.0 / 16.0;
    // Triangles found wanting that could not be mended, by their corners.
    std::vector<std::array<std::int32_t, 3>> given;
    // Corners are compared sorted, as flips can give the same triangle in another rotation.
    const auto givenUp = [&](const Triangle& tri) {
        std::array<std::int32_t, 3> key{tri.v[0], tri.v[1], tri.v[2]};
        std::sort(key.begin(), key.end());
        return std::binary_search(given.begin(), given.end(), key);
    };
    std::vector<std::array<std::int32_t, 3>> newlyGiven;
    // Each pass handles outline segments first and starts over when one was split, so triangles
    // are judged only once none of the segments listed can be split further.
    for (std::size_t pass = 0; pass < 100'000; ++pass) {
        if (points_.size() >= refinement_.maxPoints) return;
        // Segments an inner point sees at more than a right angle, or longer
        // than the bound.
        std::vector<std::pair<std::int32_t, std::int32_t>> segments;
        for (std::size_t t = 0; t < triangles_.size(); ++t) {
            const Triangle& tri = triangles_[t];
            if (!tri.live) continue;
            for (int i = 0; i < 3; ++i) {
                if (!tri.fixed[i]) continue;
                const PlanePoint& apex = P(tri.v[i]);
                const PlanePoint& a = P(tri.v[(i + 1) % 3]);
                const PlanePoint& b = P(tri.v[(i + 2) % 3]);
                // Negative means an angle over 90 degrees at the apex. For a segment from (-2, 0)
                // to (2, 0), an apex at (0, 1) gives -4 + 1 = -3 and is seen, one at (0, 3) gives
                // -4 + 9 = 5 and is not.
                const bool seen =
                    (a.x - apex.x) * (b.x - apex.x) + (a.y - apex.y) * (b.y - apex.y) < 0.0;
                if (seen || Distance2(a, b) > longest2) {
                    // Gathered now and split after the loop, since splitting grows triangles_ and
                    // would invalidate `tri`.
                    segments.emplace_back(tri.v[(i + 1) % 3], tri.v[(i + 2) % 3]);
                }
            }
        }
        bool changed = false;
        for (const auto& [a, b] : segments) {
            if (points_.size() >= refinement_.maxPoints) return;
            changed = SplitSegment(a, b, 2.0 * shortest) || changed;
        }
        if (changed) continue;

        struct Bad {
            std::int32_t t;
            std::array<std::int32_t, 3> v;
            bool tooLong;
        };
        std::vector<Bad> bad;
        for (std::size_t t = 0; t < triangles_.size(); ++t) {
            const Triangle& tri = triangles_[t];
            if (!tri.live) continue;
            const PlanePoint& a = P(tri.v[0]);
            const PlanePoint& b = P(tri.v[1]);
            const PlanePoint& c = P(tri.v[2]);
            double l[3] = {Distance2(b, c), Distance2(c, a), Distance2(a, b)};
            std::sort(l, l + 3);
            // The smallest angle lies between the two longer sides, and twice the area is their
            // product times its sine. Sides 3, 4, 5 give 12 against a product of 20, a sine of
            // 0.6, which is above the 0.342 of 20 degrees and so not thin.
            const double twiceArea = Orient(a, b, c);
            const bool thin = twiceArea < sinBound * std::sqrt(l[1] * l[2]);
            if (!thin && l[2] <= longest2) continue;
            // The circumradius is the length a new point's edges have.
            const double radius =
                std::sqrt(l[0] * l[1] * l[2]) / (2.0 * std::max(twiceArea, 1e-300));
            const bool tooLong = l[2] > longest2;
            // A thin triangle of small circumradius is left alone, as a point at its centre would
            // have edges shorter than `shortest`; one too long is taken on regardless. Sides 3, 4,
            // 5 have the radius 60 / 24 = 2.5.
            if (radius < shortest && !tooLong) continue;
            if (givenUp(tri)) continue;
            bad.push_back({static_cast<std::int32_t>(t), {tri.v[0], tri.v[1], tri.v[2]}, tooLong});
        }
        if (bad.empty()) return;
        for (const Bad& b : bad) {
            if (points_.size() >= refinement_.maxPoints) return;
            const Triangle& tri = T(b.t);
            // An earlier point of this loop may have rewritten the slot. The entry then no longer
            // describes the triangle, and the next pass judges what took its place.
            if (!tri.live || tri.v[0] != b.v[0] || tri.v[1] != b.v[1] || tri.v[2] != b.v[2])
                continue;
            const PlanePoint& pa = P(tri.v[0]);
            const PlanePoint& pb = P(tri.v[1]);
            const PlanePoint& pc = P(tri.v[2]);
            const double bx = pb.x - pa.x, by = pb.y - pa.y;
            const double cx = pc.x - pa.x, cy = pc.y - pa.y;
            const double dd = 2.0 * (bx * cy - by * cx);
            const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
            // Worked out relative to pa, with dd four times the area. Corners (0, 0), (4, 0), (0,
            // 3) give dd = 24 and the centre (48 / 24, 36 / 24) = (2, 1.5).
            const PlanePoint centre{pa.x + (cy * b2 - by * c2) / dd,
                                    pa.y + (bx * c2 - cx * b2) / dd};
            // Walk towards the centre inside the shape; a segment in the way
            // is split instead.
            std::int32_t t = b.t;
            std::int32_t blockedA = kNone, blockedB = kNone;
            bool lost = true;
            for (std::size_t step = 0; step < triangles_.size() + 16; ++step) {
                const Triangle& at = T(t);
                int out = -1;
                for (int i = 0; i < 3; ++i) {
                    if (Orient(P(at.v[(i + 1) % 3]), P(at.v[(i + 2) % 3]), centre) < 0.0) {
                        out = i;
                        break;
                    }
                }
                if (out < 0) {
                    lost = false;
                    break;
                }
                if (at.fixed[out]) {
                    blockedA = at.v[(out + 1) % 3];
                    blockedB = at.v[(out + 2) % 3];
                    lost = false;
                    break;
                }
                t = at.n[out];
            }
            bool mended = false;
            // A walk that ran out of steps mends nothing, and the triangle joins those given up.
            if (lost) {
            } else if (blockedA != kNone) {
                mended = SplitSegment(blockedA, blockedB, b.tooLong ? kFloor : 2.0 * shortest);
            } else {
                // The segments the new point would see at more than a right
                // angle, among those round the triangles it would take in.
                std::vector<std::pair<std::int32_t, std::int32_t>> seen;
                // Grows from t, over edges that are not the outline's, to neighbours whose circle
                // holds the centre. Outline edges stop the growth and are tested for the angle
                // instead.
                std::vector<std::int32_t> cavity{t};
                std::vector<std::int32_t> visited{t};
                while (!cavity.empty()) {
                    const std::int32_t c = cavity.back();
                    cavity.pop_back();
                    const Triangle& ct = T(c);
                    for (int i = 0; i < 3; ++i) {
                        const std::int32_t e0 = ct.v[(i + 1) % 3], e1 = ct.v[(i + 2) % 3];
                        if (ct.fixed[i]) {
                            const PlanePoint& p0 = P(e0);
                            const PlanePoint& p1 = P(e1);
                            if ((p0.x - centre.x) * (p1.x - centre.x) +
                                    (p0.y - centre.y) * (p1.y - centre.y) <
                                0.0) {
                                seen.emplace_back(e0, e1);
                            }
                            continue;
                        }
                        const std::int32_t u = ct.n[i];
                        if (std::find(visited.begin(), visited.end(), u) != visited.end()) continue;
                        const Triangle& ut = T(u);
                        if (InCircle(P(ut.v[0]), P(ut.v[1]), P(ut.v[2]), centre) > 0.0L) {
                            visited.push_back(u);
                            cavity.push_back(u);
                        }
                    }
                }
                if (!seen.empty()) {
                    for (const auto& [s0, s1] : seen) {
                        mended =
                            SplitSegment(s0, s1, b.tooLong ? kFloor : 2.0 * shortest) || mended;
                    }
                } else {
                    const Triangle& at = T(t);
                    bool near = false;
                    // Refuses a centre closer to a corner of its triangle than half of `shortest`,
                    // or than kFloor where the triangle is too long. With `shortest` 2, that is
                    // nearer than 1.
                    for (const std::int32_t v : at.v)
                        near =
                            near || Distance2(P(v), centre) <
                                        (b.tooLong ? kFloor * kFloor : shortest * shortest / 4.0);
                    if (!near) {
                        bool onEdge = false;
                        for (int i = 0; i < 3 && !onEdge; ++i) {
                            if (Orient(P(at.v[(i + 1) % 3]), P(at.v[(i + 2) % 3]), centre) == 0.0) {
                                SplitEdge(centre, t, i);
                                onEdge = true;
                            }
                        }
                        if (!onEdge) InsertInTriangle(centre, t);
                        mended = true;
                    }
                }
            }
            if (!mended) {
                // Recorded so that later passes do not pick the same triangle again while other
                // changes keep them going.
                std::array<std::int32_t, 3> key = b.v;
                std::sort(key.begin(), key.end());
                newlyGiven.push_back(key);
            }
            changed = changed || mended;
        }
        if (!newlyGiven.empty()) {
            given.insert(given.end(), newlyGiven.begin(), newlyGiven.end());
            std::sort(given.begin(), given.end());
            newlyGiven.clear();
        }
        if (!changed) return;
    }
}

PlanarMesh Builder::Build(const std::vector<Ring>& rings) {
    PlanarMesh mesh;
    std::size_t count = 0;
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
    double x1 = -x0, y1 = -x0;
    for (const Ring& ring : rings) {
        count += ring.size();
        for (const PlanePoint& p : ring) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
    }
    // Fewer than three points make no triangle, and with none the bounds would still be infinite.
    if (count < 3) return mesh;
    // A triangle round everything; its corners are dropped at the end.
    const double cx = std::round((x0 + x1) / 2.0), cy = std::round((y0 + y1) / 2.0);
    // Adding 1 keeps the size above 0 even if the points coincide. Rings spanning 0 to 10 by 0 to
    // 4 give the centre (5, 2), size 11 and corners (-215, -108), (225, -108) and (5, 222), far
    // outside.
    const double size = std::ceil(std::max(x1 - x0, y1 - y0)) + 1.0;
    AddPoint({cx - 20.0 * size, cy - 10.0 * size});
    AddPoint({cx + 20.0 * size, cy - 10.0 * size});
    AddPoint({cx, cy + 20.0 * size});
    triangles_.push_back(Triangle{{0, 1, 2}, {kNone, kNone, kNone}, {false, false, false}, true});
    Touch(0);
    // The corners were added first and so hold the indices below this; MarkInside relies on that
    // too when it starts from point 0.
    constexpr std::int32_t kCorners = 3;

    std::vector<std::vector<std::int32_t>> index(rings.size());
    for (std::size_t r = 0; r < rings.size(); ++r) {
        for (const PlanePoint& p : rings[r]) index[r].push_back(Insert(p, last_));
    }
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const std::vector<std::int32_t>& ring = index[r];
        for (std::size_t i = 0; i < ring.size(); ++i) {
            // The remainder joins the last point to the first. Segments with an end that could not
            // be located are skipped.
            const std::int32_t a = ring[i], b = ring[(i + 1) % ring.size()];
            if (a != kNone && b != kNone) InsertSegment(a, b, 0);
        }
    }
    // Delaunay again round the flipped edges.
    std::vector<std::pair<std::int32_t, int>> edges;
    // InsertSegment flips without regard to the circle test, so each side of each triangle is
    // offered here; Legalize passes over the fixed ones.
    for (std::size_t t = 0; t < triangles_.size(); ++t)
        for (int i = 0; i < 3; ++i) edges.emplace_back(static_cast<std::int32_t>(t), i);
    Legalize(edges);
    MarkInside();
    Refine();

    // Points are numbered anew in the order in which kept triangles first use them, so the
    // enclosing corners and points used by none do not reach the mesh.
    std::vector<std::int32_t> renumber(points_.size(), kNone);
    for (const Triangle& tri : triangles_) {
        if (!tri.live) continue;
        std::array<std::int32_t, 3> corners{};
        bool real = true;
        for (int i = 0; i < 3; ++i) real = real && tri.v[i] >= kCorners;
        if (!real) continue;
        for (int i = 0; i < 3; ++i) {
            std::int32_t& to = renumber[static_cast<std::size_t>(tri.v[i])];
            if (to == kNone) {
                to = static_cast<std::int32_t>(mesh.points.size());
                mesh.points.push_back(P(tri.v[i]));
            }
            corners[static_cast<std::size_t>(i)] = to;
        }
        mesh.triangles.push_back(corners);
    }
    return mesh;
}

}  // namespace

// The Builder lives for this one call, during which the reference it holds to `refinement` stays
// valid.
PlanarMesh TriangulateRings(const std::vector<Ring>& rings, const Refinement& refinement) {
    return Builder(refinement).Build(rings);
}

}  // namespace skm
