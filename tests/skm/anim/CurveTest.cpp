#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "skm/anim/Curve.h"
#include "tests/support/CharacterClip.h"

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

// The solve started anywhere converges to the plain solve's float: over
// every Bezier segment of the benchmarks' clip (64 bones, three channels,
// about 1900 Bezier segments), at 400 times across each, swept forward and
// backward with each solve starting where the one before ended, at random
// times from the last parameter, and from starts far off, outside [0, 1]
// and not numbers at all.
TEST(CurveTest, ASolveFromAnyStartGivesThePlainSolvesFloat) {
    const Clip clip = CharacterClip(64);
    std::mt19937 random(77);
    std::uniform_real_distribution<double> anywhere(0.0, 1.0);
    const float odd[] = {-1.0f,
                         0.0f,
                         1.0f,
                         2.0f,
                         0.5f,
                         -0.0f,
                         1e-30f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
    std::size_t segments = 0;
    std::size_t solves = 0;
    const auto same = [&](const Curve& c, double t, float& u) {
        ++solves;
        const float from = CurveProgressFrom(c, t, u);
        const float plain = CurveProgress(c, t);
        return std::bit_cast<std::uint32_t>(from) == std::bit_cast<std::uint32_t>(plain);
    };
    for (const Timeline& timeline : clip.timelines) {
        for (const Key& key : timeline.keys) {
            const Curve& c = key.curve;
            if (c.kind != CurveKind::Bezier) continue;
            ++segments;
            constexpr int kTimes = 400;
            float u = -1.0f;
            for (int i = 0; i <= kTimes; ++i) {
                const double t = static_cast<double>(i) / kTimes;
                ASSERT_TRUE(same(c, t, u)) << "forward, t " << t;
            }
            for (int i = kTimes; i >= 0; --i) {
                const double t = static_cast<double>(i) / kTimes;
                ASSERT_TRUE(same(c, t, u)) << "backward, t " << t;
            }
            for (int i = 0; i < 100; ++i) {
                const double t = anywhere(random);
                ASSERT_TRUE(same(c, t, u)) << "seeking, t " << t;
            }
            for (const float start : odd) {
                for (const double t : {1e-9, 0.1, 0.37, 0.5, 0.93, 1.0 - 1e-9}) {
                    float v = start;
                    ASSERT_TRUE(same(c, t, v)) << "from " << start << ", t " << t;
                }
            }
        }
    }
    EXPECT_GT(segments, 1800u);
    EXPECT_GT(solves, 1800u * 900u);
}
