#include "skm/anim/Curve.h"

#include <cmath>

namespace skm {

namespace {

// One coordinate of the curve, B(u) = 3(1-u)^2 u p1 + 3(1-u) u^2 p2 + u^3,
// as the polynomial ((a u + b) u + c) u.
struct Cubic {
    double c;
    double b;
    double a;
    Cubic(double p1, double p2)
        : c(3.0 * p1),
          b(3.0 * (p2 - p1) - 3.0 * p1),
          a(1.0 - 3.0 * p1 - (3.0 * (p2 - p1) - 3.0 * p1)) {}
    double At(double u) const { return ((a * u + b) * u + c) * u; }
    double Slope(double u) const { return (3.0 * a * u + 2.0 * b) * u + c; }
    double Bend(double u) const { return 6.0 * a * u + 2.0 * b; }
};

constexpr double kTolerance = 1e-14;

// u in [0, 1] with x(u) = t: x is monotonic there, since x1 and x2 are.
double SolveForU(const Cubic& x, double t) {
    // Halley's method: Newton's with the curvature too, so that from u = t
    // three steps usually reach the last bits.
    double u = t;
    for (int i = 0; i < 8; ++i) {
        const double error = x.At(u) - t;
        if (std::fabs(error) < kTolerance) return u;
        const double slope = x.Slope(u);
        if (std::fabs(slope) < 1e-9) break;  // flat here: the step would leap away
        const double next = u - 2.0 * error * slope / (2.0 * slope * slope - error * x.Bend(u));
        if (!(next >= 0.0 && next <= 1.0)) break;
        u = next;
    }
    double low = 0.0;
    double high = 1.0;
    u = t;
    for (int i = 0; i < 100 && high - low > kTolerance; ++i) {
        const double at = x.At(u);
        if (std::fabs(at - t) < kTolerance) return u;
        if (at < t) {
            low = u;
        } else {
            high = u;
        }
        u = 0.5 * (low + high);
    }
    return u;
}

}  // namespace

float CurveProgress(const Curve& curve, double t) {
    switch (curve.kind) {
        case CurveKind::Stepped:
            return 0.0f;
        case CurveKind::Linear:
            return static_cast<float>(t);
        case CurveKind::Bezier:
            break;
    }
    if (t <= 0.0) return 0.0f;
    if (t >= 1.0) return 1.0f;
    const Cubic x(curve.x1, curve.x2);
    const Cubic y(curve.y1, curve.y2);
    return static_cast<float>(y.At(SolveForU(x, t)));
}

}  // namespace skm
