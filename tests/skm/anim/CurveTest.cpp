#include <gtest/gtest.h>

#include <cmath>

#include "skm/anim/Curve.h"

using namespace skm;

namespace {

Curve Bezier(float x1, float y1, float x2, float y2) { return {CurveKind::Bezier, x1, y1, x2, y2}; }

// The curve solved another way: bisection on x(u) in long double, to the
// last bit, then y(u). Slow and independent of the code under test.
long double Reference(const Curve& c, long double t) {
    const auto at = [](long double p1, long double p2, long double u) {
        const long double v = 1.0L - u;
        return 3.0L * v * v * u * p1 + 3.0L * v * u * u * p2 + u * u * u;
    };
    long double low = 0.0L;
    long double high = 1.0L;
    for (int i = 0; i < 200; ++i) {
        const long double mid = 0.5L * (low + high);
        (at(c.x1, c.x2, mid) < t ? low : high) = mid;
    }
    return at(c.y1, c.y2, 0.5L * (low + high));
}

TEST(CurveTest, LinearIsTheFractionAndSteppedHolds) {
    for (const double t : {0.0, 0.25, 0.5, 0.999}) {
        EXPECT_EQ(CurveProgress({}, t), static_cast<float>(t));
        EXPECT_EQ(CurveProgress({CurveKind::Stepped}, t), 0.0f);
    }
}

// A float's precision of the exact value, over the whole segment, for curves
// of every shape: the identity, CSS's ease, ease-in-out, overshooting ones,
// and steep ones with x1 at 0 or x2 at 1, where Newton's method stalls.
TEST(CurveTest, BezierCurvesAreSolvedToAFloatsPrecision) {
    const Curve curves[] = {
        Bezier(0, 0, 1, 1),
        Bezier(0.25f, 0.1f, 0.25f, 1),
        Bezier(0.42f, 0, 0.58f, 1),
        Bezier(0.68f, -0.55f, 0.265f, 1.55f),
        Bezier(0, 1, 0, 1),
        Bezier(0, 0.9f, 0.1f, 1),
        Bezier(1, 0, 1, 0),
        Bezier(0.9f, 0, 1, 0.1f),
        Bezier(0.5f, 0.5f, 0.5f, 0.5f),
    };
    for (const Curve& c : curves) {
        for (int i = 1; i < 1000; ++i) {  // the ends are exact, and tested below
            const double t = i / 1000.0;
            const long double exact = Reference(c, t);
            const float got = CurveProgress(c, t);
            const float ulp =
                std::nextafter(static_cast<float>(exact), INFINITY) - static_cast<float>(exact);
            ASSERT_LE(std::fabs(static_cast<long double>(got) - exact), ulp)
                << "cubic-bezier(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2
                << ") at " << t;
        }
    }
}

TEST(CurveTest, KnownPointsOfKnownCurves) {
    // The identity curve is the fraction itself.
    EXPECT_NEAR(CurveProgress(Bezier(0, 0, 1, 1), 0.3), 0.3f, 1e-7f);
    // Ease-in-out is symmetric about its middle, and passes through it.
    const Curve easeInOut = Bezier(0.42f, 0, 0.58f, 1);
    EXPECT_NEAR(CurveProgress(easeInOut, 0.5), 0.5f, 1e-7f);
    for (const double t : {0.1, 0.2, 0.3, 0.45}) {
        EXPECT_NEAR(CurveProgress(easeInOut, t) + CurveProgress(easeInOut, 1 - t), 1.0f, 2e-7f);
    }
    // Ends are exact.
    EXPECT_EQ(CurveProgress(easeInOut, 0.0), 0.0f);
    EXPECT_EQ(CurveProgress(easeInOut, 1.0), 1.0f);
    // A curve whose first handle is straight up at the start: at a tenth of
    // the time it is already more than three quarters of the way.
    EXPECT_GT(CurveProgress(Bezier(0, 1, 0.1f, 1), 0.1), 0.75f);
}

}  // namespace
