#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/DrawnShapes.h"
#include "tests/support/MeshChecks.h"
#include "viewer/meshing/SimplifyOutline.h"

namespace skm {
namespace {

using test::Disc;
using test::DrawShape;
using test::Less;

// The farthest any traced point lies from the simplified ring.
double Stray(const Ring& traced, const Ring& simplified) {
    double worst = 0.0;
    for (const PlanePoint& p : traced) {
        double nearest = 1e300;
        for (std::size_t i = 0; i < simplified.size(); ++i) {
            nearest = std::min(
                nearest,
                test::DistanceToSegment(p, simplified[i], simplified[(i + 1) % simplified.size()]));
        }
        worst = std::max(worst, nearest);
    }
    return worst;
}

double Cross(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether any two segments of the rings cross, other than neighbours at
// the point they share.
bool AnyCrossing(const std::vector<Ring>& rings) {
    for (std::size_t r = 0; r < rings.size(); ++r) {
        for (std::size_t s = r; s < rings.size(); ++s) {
            const Ring& a = rings[r];
            const Ring& b = rings[s];
            for (std::size_t i = 0; i < a.size(); ++i) {
                for (std::size_t j = r == s ? i + 1 : 0; j < b.size(); ++j) {
                    const PlanePoint &p = a[i], &q = a[(i + 1) % a.size()];
                    const PlanePoint &u = b[j], &v = b[(j + 1) % b.size()];
                    if (r == s && (j == i + 1 || (i == 0 && j + 1 == a.size()))) continue;
                    const double d1 = Cross(p, q, u), d2 = Cross(p, q, v);
                    const double d3 = Cross(u, v, p), d4 = Cross(u, v, q);
                    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) &&
                        ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

TEST(SimplifyOutlineTest, EveryTracedPointStaysWithinTheTolerance) {
    const Image image = DrawShape(200, 200, Less(Disc(100, 100, 80), Disc(90, 110, 30)));
    const std::vector<Ring> traced = TraceOutline(image, 0.5);
    ASSERT_EQ(traced.size(), 2u);
    for (const double tolerance : {0.25, 0.5, 1.0, 3.0}) {
        const std::vector<Ring> simplified = SimplifyOutline(traced, tolerance);
        ASSERT_EQ(simplified.size(), traced.size());
        for (std::size_t r = 0; r < traced.size(); ++r) {
            EXPECT_LE(Stray(traced[r], simplified[r]), tolerance + 1e-9) << tolerance;
            EXPECT_LT(simplified[r].size(), traced[r].size() / 2) << tolerance;
            EXPECT_GT(RingArea(simplified[r]) * RingArea(traced[r]), 0.0);
        }
    }
    // Nothing is dropped at no tolerance but points on a straight run.
    const std::vector<Ring> exact = SimplifyOutline(traced, 0.0);
    for (std::size_t r = 0; r < traced.size(); ++r) EXPECT_EQ(Stray(traced[r], exact[r]), 0.0);
}

TEST(SimplifyOutlineTest, ASquareKeepsItsCorners) {
    const Image image = DrawShape(40, 40, test::Box(10, 10, 30, 30));
    const std::vector<Ring> simplified = SimplifyOutline(TraceOutline(image, 0.5), 0.5);
    ASSERT_EQ(simplified.size(), 1u);
    EXPECT_LE(simplified[0].size(), 8u);
    for (const PlanePoint& p : simplified[0]) {
        const double cornerX = p.x < 20 ? 10 : 30, cornerY = p.y < 20 ? 10 : 30;
        EXPECT_LE(std::hypot(p.x - cornerX, p.y - cornerY), 0.5 + 1e-9);
    }
    // Each side may lean by the tolerance at one end.
    EXPECT_GE(RingArea(simplified[0]), 400.0 - 0.5 * 80.0 / 2.0);
}

TEST(SimplifyOutlineTest, RingsCloseTogetherNeverCross) {
    // A thin ring, two pixels wide, and a disc one pixel from it: each ring
    // shortened alone at this tolerance cuts across its neighbour.
    const Image image = DrawShape(
        120, 120, test::Either(Less(Disc(60, 60, 40), Disc(60, 60, 38)), Disc(60, 60, 36.5)));
    const std::vector<Ring> traced = TraceOutline(image, 0.5);
    ASSERT_EQ(traced.size(), 3u);
    const double tolerance = 6.0;
    std::vector<Ring> alone;
    for (const Ring& ring : traced) alone.push_back(SimplifyOutline({ring}, tolerance)[0]);
    ASSERT_TRUE(AnyCrossing(alone));

    const std::vector<Ring> together = SimplifyOutline(traced, tolerance);
    EXPECT_FALSE(AnyCrossing(together));
    for (std::size_t r = 0; r < traced.size(); ++r) {
        EXPECT_LE(Stray(traced[r], together[r]), tolerance + 1e-9);
        EXPECT_GE(together[r].size(), 3u);
    }
}

TEST(SimplifyOutlineTest, AHoleStaysInsideItsIsland) {
    // A bump six pixels high on a bar with a tower at one end, and a hole
    // in the bump: shortened alone at this tolerance, the bar's ring passes
    // under the hole.
    const Image image = DrawShape(
        120, 60,
        Less(test::Either(test::Either(test::Box(10, 20, 110, 50), test::Box(10, 4, 20, 50)),
                          Disc(60, 26, 12)),
             Disc(60, 17, 1.6)));
    const std::vector<Ring> traced = TraceOutline(image, 0.5);
    ASSERT_EQ(traced.size(), 2u);
    const std::size_t island = RingArea(traced[0]) > 0.0 ? 0 : 1;
    const std::size_t hole = 1 - island;
    const double tolerance = 8.0;
    const Ring alone = SimplifyOutline({traced[island]}, tolerance)[0];
    ASSERT_FALSE(test::InsideOutline({alone}, traced[hole][0]));

    const std::vector<Ring> together = SimplifyOutline(traced, tolerance);
    for (const PlanePoint& p : together[hole]) {
        EXPECT_TRUE(test::InsideOutline({together[island]}, p));
    }
    EXPECT_FALSE(AnyCrossing(together));
    EXPECT_LE(Stray(traced[island], together[island]), tolerance + 1e-9);
}

}  // namespace
}  // namespace skm
