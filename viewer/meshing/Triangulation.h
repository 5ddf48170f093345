#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewer/meshing/Outline.h"

namespace skm {

// Triangles over points of a picture's plane, each counterclockwise there
// (a positive shoelace area).
struct PlanarMesh {
    std::vector<PlanePoint> points;
    std::vector<std::array<std::int32_t, 3>> triangles;
};

// How far the triangulation is refined with points of its own inside.
struct Refinement {
    // No triangle has an angle under this, save next to the outline's own
    // sharp corners and where meeting it would make an edge shorter than
    // `shortestEdge`. At most 30: beyond that refinement need not end.
    double minAngleDegrees = 20.0;
    // No edge longer than this (pixels), however thin the shape: segments
    // are split finer than `shortestEdge` where that needs it. 0 for no
    // bound.
    double longestEdge = 0.0;
    // No edge made shorter than this by refinement (pixels): the outline's
    // own edges may be shorter.
    double shortestEdge = 2.0;
    // Refinement stops at this many points, outline included.
    std::size_t maxPoints = 500'000;
};

// The constrained Delaunay triangulation of the rings (as SimplifyOutline
// gives them: none touching or crossing another or itself), the islands'
// insides less the holes', refined by Ruppert's algorithm: a segment of the
// outline an inner point sees at more than a right angle is split at its
// middle, and a triangle too thin or too long gets a point at its
// circumcentre, unless that falls beyond the outline or too near a segment,
// when the segment is split instead. Every edge of the outline is an edge
// of the mesh or a run of them; every other edge is shared by two
// triangles.
PlanarMesh TriangulateRings(const std::vector<Ring>& rings, const Refinement& refinement);

}  // namespace skm
