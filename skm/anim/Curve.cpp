#include "skm/anim/Curve.h"

#include <cmath>

#include "skm/anim/BezierCubic.h"

namespace skm {

namespace {

using Cubic = BezierCubic;

constexpr double kTolerance = kBezierTolerance;
constexpr double kPolished = kBezierPolished;
constexpr double kSteep = kBezierSteep;
constexpr double kRounding = kBezierRounding;

// u in [0, 1] with x(u) = t: x is monotonic there, since x1 and x2 are.
double SolveForU(const Cubic& x, double t) {
    // Halley's method: Newton's with the curvature too, so that from u = t
    // three steps usually reach the last bits.
    double u = t;
    for (int i = 0; i < 8; ++i) {
        const double error = x.At(u) - t;
        if (std::fabs(error) < kTolerance) return u;
        const double slope = x.Slope(u);
        if (std::fabs(slope) < kBezierFlat) break;  // flat here: the step would leap away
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

// Halley's steps from `u` until x(u) is within kPolished x'(u) of t, where
// the slope (left in `slope`) is at least kSteep: false where they do not
// get there.
bool PolishFrom(const Cubic& x, double t, double& u, double& slope) {
    for (int i = 0; i < 4; ++i) {
        const double error = x.At(u) - t;
        slope = x.Slope(u);
        if (!(slope > kSteep)) return false;
        if (std::fabs(error) < kPolished * slope) return true;
        const double next = u - 2.0 * error * slope / (2.0 * slope * slope - error * x.Bend(u));
        if (!(next >= 0.0 && next <= 1.0)) return false;
        u = next;
    }
    return false;
}

// Whether every parameter SolveForU can end at for `t` gives y the float
// that `u` gives it, `u` polished by PolishFrom (x's slope there `slope`), x monotonic (x1 and x2
// in [0, 1]). With s the slope at u and M a bound of |x''| on [0, 1], the slope stays above s / 2
// within s / 2M of u, so the root is within 2 kPolished of u; and outside that window x differs
// from t by more than kTolerance, so SolveForU, which ends where |x - t| < kTolerance or within
// kTolerance of the root by bisection, ends within 2 kTolerance / s +
// kTolerance of the root. Over that span y moves by at most
// (|y'| + N span) span, N bounding |y''|, and its evaluation errs by less
// than kRounding.
//
// Each x and y is evaluated with an error within kRounding (1 + Size)
// (ex and ey): a computed |x - t| under a bound is within it plus ex of the
// true one, which moves the root's bounds by 2 ex / s at each end, and each
// of the two y's compared may err by ey.
bool SettlesAt(const Cubic& x, const Cubic& y, double u, double slope, float& progress) {
    const double m = x.MostBend();
    const double window = slope / (2.0 * m);
    const double ex = kRounding * (1.0 + x.Size());
    if (!(2.0 * kPolished + 2.0 * ex / slope < 0.5 * window &&
          0.5 * window * 0.5 * slope > kTolerance + ex)) {
        return false;
    }
    const double span = 2.0 * kPolished + (2.0 * kTolerance + 4.0 * ex) / slope + kTolerance;
    const double n = y.MostBend();
    const double at = y.At(u);
    const double margin =
        (std::fabs(y.Slope(u)) + n * span) * span + 2.0 * kRounding * (1.0 + y.Size());
    const auto low = static_cast<float>(at - margin);
    const auto high = static_cast<float>(at + margin);
    if (low != high) return false;
    progress = low;
    return true;
}

}  // namespace

float CurveProgressFrom(const Curve& curve, double t, float& u) {
    if (curve.kind != CurveKind::Bezier || t <= 0.0 || t >= 1.0) return CurveProgress(curve, t);
    const Cubic x(curve.x1, curve.x2);
    const Cubic y(curve.y1, curve.y2);
    // No start (a segment entered, a seek): the plain solve from t.
    double from = u;
    double slope = 0.0;
    float progress;
    const bool monotonic =
        curve.x1 >= 0.0f && curve.x1 <= 1.0f && curve.x2 >= 0.0f && curve.x2 <= 1.0f;
    if (monotonic && u >= 0.0f && u <= 1.0f && PolishFrom(x, t, from, slope) &&
        SettlesAt(x, y, from, slope, progress)) {
        u = static_cast<float>(from);
        return progress;
    }
    const double solved = SolveForU(x, t);
    u = static_cast<float>(solved);
    return static_cast<float>(y.At(solved));
}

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
