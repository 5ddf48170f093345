#pragma once

#include <vector>

#include "skm/image/Image.h"

namespace skm {

// A point of a picture's plane, in its pixels: (0, 0) is the top left corner
// of the top left pixel, y grows downwards, and pixel (i, j) covers
// [i, i + 1] x [j, j + 1].
struct PlanePoint {
    double x = 0.0;
    double y = 0.0;
};

// A closed outline, its last point joined to its first. An island's ring has
// a positive shoelace area in the picture's plane, a hole's a negative one.
using Ring = std::vector<PlanePoint>;

// The shoelace area of a ring: positive for an island, negative for a hole.
double RingArea(const Ring& ring);

// The grid every traced point lies on, in fractions of a pixel: the mesh's
// predicates are exact on it.
inline constexpr double kOutlineGrid = 1.0 / 256.0;

// The outline of the pixels whose alpha (0 to 1) is at least `threshold`,
// by marching squares over the pixels' centres, each crossing placed where
// the alpha between two centres reaches the threshold. Every island and
// every hole is a ring of its own; no two rings touch or cross, and none
// crosses itself. A pair of opaque pixels that meet at a corner only is
// joined where the mean of the four centres reaches the threshold. Beyond
// the picture everything is transparent, and the outline keeps to the
// picture's edge. `threshold` is in (0, 1].
std::vector<Ring> TraceOutline(const Image& image, double threshold);

}  // namespace skm
