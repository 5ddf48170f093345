#pragma once

#include <cstdint>

#include "skm/Export.h"

namespace skm {

// How a segment between two keys runs: straight, held, or along a cubic
// Bezier from (0, 0) to (1, 1) with time on x and progress on y, as CSS's
// cubic-bezier(x1, y1, x2, y2) defines it (x1 and x2 within [0, 1], so that
// time only moves forward along the curve).
enum class CurveKind : std::uint8_t { Linear, Stepped, Bezier };

struct Curve {
    CurveKind kind = CurveKind::Linear;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 1.0f;
    float y2 = 1.0f;
};

// The progress, from 0 to 1 for a Bezier's y within [0, 1] (beyond it for
// one that overshoots), at the fraction `t` in [0, 1] of the segment's time.
// A Bezier's x(u) = t is solved for u in double precision, by Newton's
// method with bisection where Newton does not converge, to far below a
// float's precision; y(u) is then rounded once.
SKM_EXPORT float CurveProgress(const Curve& curve, double t);

// The same float, solved from `u`, a parameter of the curve near the
// solution (where the last frame's solve ended, a frame earlier or later):
// bit for bit CurveProgress(curve, t), whatever `u` is. A few steps of
// Halley's method from there usually take the parameter so near the root
// that every parameter the plain solve could end at gives the same float
// (checked from the curve's slopes); otherwise, and for a `u` outside
// [0, 1] (none yet), the plain solve decides. `u` is left where this solve
// ended, for the next.
SKM_EXPORT float CurveProgressFrom(const Curve& curve, double t, float& u);

}  // namespace skm
