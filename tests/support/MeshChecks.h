#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "skm/image/Image.h"
#include "viewer/meshing/Outline.h"
#include "viewer/meshing/Triangulation.h"

namespace skm::test {

// What the meshing tests and the fuzzer hold a picture's mesh to, measured
// from the picture and the mesh alone.
struct MeshQuality {
    std::size_t opaquePixels = 0;
    std::size_t coveredPixels = 0;  // opaque pixels whose centre a triangle covers
    std::size_t transparentCentroids =
        0;                     // triangles whose centroid is in a pixel under the threshold
    std::size_t inverted = 0;  // triangles not counterclockwise
    double smallestArea = std::numeric_limits<double>::infinity();  // square pixels
    // The smallest angle of the triangles with no corner within `clearance`
    // of an outline corner sharper than 60 degrees, in degrees.
    double smallestAngle = 180.0;
    double longestEdge = 0.0;
    std::size_t overSharedEdges = 0;  // edges of three triangles or more
    std::size_t strayEdges = 0;       // edges of one triangle that lie off the outline
    std::size_t outsidePoints = 0;    // points beyond the picture
    double meshArea = 0.0;            // the triangles' areas summed
    double outlineArea = 0.0;         // the rings' shoelace areas summed: holes count less
    std::size_t strayCentroids = 0;   // triangles whose centroid is outside the outline

    double Coverage() const {
        return opaquePixels == 0 ? 1.0 : static_cast<double>(coveredPixels) / opaquePixels;
    }
};

inline double DistanceToSegment(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    const double t =
        length2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Whether p is inside the rings, by the count of them a ray from it crosses.
inline bool InsideOutline(const std::vector<Ring>& rings, const PlanePoint& p) {
    bool inside = false;
    for (const Ring& ring : rings) {
        for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
            const PlanePoint& a = ring[i];
            const PlanePoint& b = ring[(i + 1) % n];
            if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) {
                inside = !inside;
            }
        }
    }
    return inside;
}

// The corners of the rings whose angle on the shape's side is under 60
// degrees.
inline std::vector<PlanePoint> SharpCorners(const std::vector<Ring>& rings) {
    std::vector<PlanePoint> corners;
    for (const Ring& ring : rings) {
        const std::size_t n = ring.size();
        for (std::size_t i = 0; i < n; ++i) {
            const PlanePoint& a = ring[(i + n - 1) % n];
            const PlanePoint& b = ring[i];
            const PlanePoint& c = ring[(i + 1) % n];
            const double ux = c.x - b.x, uy = c.y - b.y, vx = a.x - b.x, vy = a.y - b.y;
            double angle = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
            if (angle < 0.0) angle += 2.0 * std::numbers::pi;
            if (angle < std::numbers::pi / 3.0) corners.push_back(b);
        }
    }
    return corners;
}

inline MeshQuality MeasureMesh(const Image& image, double threshold,
                               const std::vector<Ring>& outline, const PlanarMesh& mesh,
                               double clearance) {
    MeshQuality q;
    const auto alphaAt = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0.0;
        return static_cast<double>(image.pixels[static_cast<std::size_t>(y) * image.width + x] >>
                                   24) /
               255.0;
    };
    std::vector<char> covered(image.pixels.size(), 0);
    const std::vector<PlanePoint> sharp = SharpCorners(outline);
    std::map<std::pair<std::int32_t, std::int32_t>, int> edges;
    for (const PlanePoint& p : mesh.points) {
        if (!(p.x >= 0.0 && p.y >= 0.0 && p.x <= image.width && p.y <= image.height))
            ++q.outsidePoints;
    }
    for (const auto& t : mesh.triangles) {
        const PlanePoint& a = mesh.points[t[0]];
        const PlanePoint& b = mesh.points[t[1]];
        const PlanePoint& c = mesh.points[t[2]];
        const double twice = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (!(twice > 0.0)) ++q.inverted;
        q.meshArea += twice / 2.0;
        q.smallestArea = std::min(q.smallestArea, twice / 2.0);
        const double cx = (a.x + b.x + c.x) / 3.0, cy = (a.y + b.y + c.y) / 3.0;
        if (!InsideOutline(outline, {cx, cy})) ++q.strayCentroids;
        if (alphaAt(static_cast<int>(std::floor(cx)), static_cast<int>(std::floor(cy))) < threshold)
            ++q.transparentCentroids;
        const double la = std::hypot(b.x - c.x, b.y - c.y);
        const double lb = std::hypot(c.x - a.x, c.y - a.y);
        const double lc = std::hypot(a.x - b.x, a.y - b.y);
        q.longestEdge = std::max({q.longestEdge, la, lb, lc});
        bool nearSharp = false;
        for (const PlanePoint& s : sharp)
            for (const PlanePoint* p : {&a, &b, &c})
                nearSharp = nearSharp || std::hypot(p->x - s.x, p->y - s.y) < clearance;
        if (!nearSharp && twice > 0.0) {
            const double angles[3] = {
                std::acos(std::clamp((lb * lb + lc * lc - la * la) / (2 * lb * lc), -1.0, 1.0)),
                std::acos(std::clamp((la * la + lc * lc - lb * lb) / (2 * la * lc), -1.0, 1.0)),
                std::acos(std::clamp((la * la + lb * lb - lc * lc) / (2 * la * lb), -1.0, 1.0))};
            q.smallestAngle = std::min(
                q.smallestAngle, *std::min_element(angles, angles + 3) * 180.0 / std::numbers::pi);
        }
        for (int i = 0; i < 3; ++i) {
            const std::int32_t u = t[i], v = t[(i + 1) % 3];
            ++edges[{std::min(u, v), std::max(u, v)}];
        }
        // The pixel centres inside the triangle, edges included.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 =
            std::min(image.width - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 =
            std::min(image.height - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double e0 = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
                const double e1 = (c.x - b.x) * (py - b.y) - (c.y - b.y) * (px - b.x);
                const double e2 = (a.x - c.x) * (py - c.y) - (a.y - c.y) * (px - c.x);
                if (e0 >= 0.0 && e1 >= 0.0 && e2 >= 0.0)
                    covered[static_cast<std::size_t>(y) * image.width + x] = 1;
            }
        }
    }
    for (const Ring& ring : outline) q.outlineArea += RingArea(ring);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        if (static_cast<double>(image.pixels[i] >> 24) / 255.0 >= threshold) {
            ++q.opaquePixels;
            q.coveredPixels += covered[i];
        }
    }
    // An edge of one triangle must lie along the outline: watertight inside.
    for (const auto& [edge, count] : edges) {
        if (count > 2) ++q.overSharedEdges;
        if (count != 1) continue;
        const PlanePoint& a = mesh.points[edge.first];
        const PlanePoint& b = mesh.points[edge.second];
        const PlanePoint m{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
        bool along = false;
        for (const Ring& ring : outline) {
            for (std::size_t i = 0; i < ring.size() && !along; ++i) {
                const PlanePoint& r0 = ring[i];
                const PlanePoint& r1 = ring[(i + 1) % ring.size()];
                along = DistanceToSegment(a, r0, r1) < 1e-6 &&
                        DistanceToSegment(b, r0, r1) < 1e-6 && DistanceToSegment(m, r0, r1) < 1e-6;
            }
        }
        if (!along) ++q.strayEdges;
    }
    return q;
}

}  // namespace skm::test
