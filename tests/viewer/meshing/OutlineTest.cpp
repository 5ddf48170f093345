/*
 * Checks the rings that TraceOutline draws where an image's alpha crosses a threshold. Each test
 * draws a shape of known geometry with DrawShape, traces it, and compares the ring count, the
 * signed area from RingArea or the points themselves with values worked out by hand. Points are in
 * pixel units with centres at halves, so pixel (2, 1) has its centre at (2.5, 1.5).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/support/DrawnShapes.h"
#include "viewer/meshing/Outline.h"

namespace skm {
namespace {

using test::Box;
using test::Disc;
using test::DrawShape;
using test::Less;

TEST(OutlineTest, OnePixelIsADiamondRoundItsCentre) {
    const Image image = DrawShape(5, 4, Box(2, 1, 3, 2));
    const std::vector<Ring> rings = TraceOutline(image, 0.5);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_DOUBLE_EQ(RingArea(rings[0]), 0.5);
    ASSERT_EQ(rings[0].size(), 4u);
    for (const PlanePoint& p : rings[0]) {
        // The line passes halfway to each clear neighbour, so a corner such as (3.0, 1.5) gives
        // 0.5 + 0 = 0.5.
        EXPECT_DOUBLE_EQ(std::abs(p.x - 2.5) + std::abs(p.y - 1.5), 0.5);
    }
}

TEST(OutlineTest, IslandsArePositiveAndHolesNegative) {
    // A ring and a disc beside it.
    const Image image = DrawShape(
        120, 60, test::Either(Less(Disc(30, 30, 25), Disc(30, 30, 12)), Disc(90, 30, 20)));
    const std::vector<Ring> rings = TraceOutline(image, 0.5);
    ASSERT_EQ(rings.size(), 3u);
    int islands = 0, holes = 0;
    double area = 0.0;
    for (const Ring& ring : rings) {
        const double a = RingArea(ring);
        (a > 0.0 ? islands : holes) += 1;
        area += a;
    }
    EXPECT_EQ(islands, 2);
    EXPECT_EQ(holes, 1);
    // The hole's area is already negative, so the plain sum comes to pi * (625 - 144 + 400), about
    // 2768.
    const double expected = std::numbers::pi * (25 * 25 - 12 * 12 + 20 * 20);
    EXPECT_NEAR(area, expected, expected * 0.01);
}

TEST(OutlineTest, TheEdgeOfThePictureClosesTheRing) {
    const Image image = DrawShape(10, 10, Box(0, 0, 4, 10));
    // However low the threshold, nothing beyond the picture is opaque.
    for (const double threshold : {0.5, 0.1, 1.0}) {
        const std::vector<Ring> rings = TraceOutline(image, threshold);
        ASSERT_EQ(rings.size(), 1u);
        for (const PlanePoint& p : rings[0]) {
            EXPECT_GE(p.x, 0.0) << threshold;
            EXPECT_GE(p.y, 0.0) << threshold;
            EXPECT_LE(p.x, 10.0) << threshold;
            EXPECT_LE(p.y, 10.0) << threshold;
        }
    }
    // A column of 4 x 10 pixels, less the four corners' cut halves.
    EXPECT_DOUBLE_EQ(RingArea(TraceOutline(image, 0.5)[0]), 40.0 - 4 * 0.125);
}

TEST(OutlineTest, PixelsMeetingAtACornerJoinWhereTheirMeanReachesTheThreshold) {
    Image image =
        DrawShape(4, 4, [](double x, double y) { return (x < 2 && y < 2) || (x > 2 && y > 2); });
    // Two opaque and two clear pixels meet at (2, 2), so their mean is 2 / 4 = 0.5. That reaches
    // 0.5 and joins the blocks into one ring, but falls short of 0.6 and leaves two.
    EXPECT_EQ(TraceOutline(image, 0.5).size(), 1u);
    EXPECT_EQ(TraceOutline(image, 0.6).size(), 2u);
}

TEST(OutlineTest, SoftEdgesAreFollowedBetweenPixels) {
    // An anti-aliased disc: its outline lies on the circle, well within a
    // pixel.
    const Image image = DrawShape(80, 80, Disc(40.3, 39.6, 30.0), true);
    const std::vector<Ring> rings = TraceOutline(image, 0.5);
    ASSERT_EQ(rings.size(), 1u);
    double worst = 0.0, sum = 0.0;
    for (const PlanePoint& p : rings[0]) {
        const double off = std::abs(std::hypot(p.x - 40.3, p.y - 39.6) - 30.0);
        worst = std::max(worst, off);
        sum += off;
        EXPECT_EQ(p.x, std::round(p.x / kOutlineGrid) * kOutlineGrid);
    }
    EXPECT_LT(worst, 0.25);
    EXPECT_LT(sum / rings[0].size(), 0.08);
}

TEST(OutlineTest, NothingOpaqueHasNoOutline) {
    // This picture has pixels but the box covers none of them; the next has no pixels at all.
    EXPECT_TRUE(TraceOutline(DrawShape(8, 8, Box(-1, -1, -1, -1)), 0.5).empty());
    EXPECT_TRUE(TraceOutline(Image{}, 0.5).empty());
}

}  // namespace
}  // namespace skm
