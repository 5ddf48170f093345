/*
 * Checks the mapping between world units and screen pixels on an 800 x 600 screen. One test holds
 * the default view to MapToScreen's exact results, others send points to the screen and back, zoom
 * about a pointer and pan. The rest drive the scale into its limits and fit a view to bounds,
 * including empty and flat ones. Views are values: zooming and panning return a new one, so a run
 * of steps has to assign each result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "viewer/draw/MapToScreen.h"
#include "viewer/draw/View.h"

using namespace skm;

namespace {

constexpr ScreenPoint kCentre = ScreenCentre(800.0f, 600.0f);

// The standard view maps every point to MapToScreen's bits: -0, huge,
// tiny and ordinary values alike.
TEST(ViewTest, TheDefaultViewIsMapToScreenBitForBit) {
    const float values[] = {0.0f,    -0.0f,    1.0f,   -7.999999f,
                            6.0f,    0.1f,     1e-30f, -3.4e38f,
                            3.4e38f, 123.456f, 1e-45f, std::numeric_limits<float>::infinity()};
    for (const float x : values) {
        for (const float y : values) {
            const ScreenPoint fixed = MapToScreen(kCentre, x, y);
            const ScreenPoint viewed = View{}.ToScreen(kCentre, x, y);
            // EXPECT_EQ takes 0 and -0 as equal, so the sign is compared on its own. Equal
            // infinities pass, but a NaN from either mapping would fail.
            EXPECT_EQ(std::signbit(fixed.x), std::signbit(viewed.x)) << x << ", " << y;
            EXPECT_EQ(fixed.x, viewed.x) << x << ", " << y;
            EXPECT_EQ(fixed.y, viewed.y) << x << ", " << y;
        }
    }
}

TEST(ViewTest, ToWorldUndoesToScreenAndZoomKeepsThePointUnderThePointer) {
    // A view is its centre in world units, then pixels a unit. Under the second one (1.25, -0.75)
    // lands at 400 + 50 x (1.25 - 3.5) = 287.5 and 300 - 50 x (-0.75 + 2) = 237.5.
    const View views[] = {{}, {3.5, -2.0, 50.0}, {-100.0, 40.0, 2.5}, {0.25, 0.5, 4000.0}};
    for (const View& view : views) {
        const ScreenPoint p = view.ToScreen(kCentre, 1.25f, -0.75f);
        const WorldPoint w = view.ToWorld(kCentre, p);
        // A thousandth of a pixel turned into world units, plus a little for float rounding at
        // large scales.
        EXPECT_NEAR(w.x, 1.25f, 1e-3 / view.scale + 1e-6);
        EXPECT_NEAR(w.y, -0.75f, 1e-3 / view.scale + 1e-6);

        const ScreenPoint pointer = {612.0f, 97.0f};
        const WorldPoint under = view.ToWorld(kCentre, pointer);
        for (const double factor : {1.25, 0.8, 10.0, 0.01}) {
            const View zoomed = view.ZoomedAbout(kCentre, pointer, factor);
            // Holds only while no limit binds: the scales here run from 2.5 x 0.01 = 0.025 to 4000
            // x 10 = 40000.
            EXPECT_DOUBLE_EQ(zoomed.scale, view.scale * factor);
            const ScreenPoint again = zoomed.ToScreen(kCentre, under.x, under.y);
            EXPECT_NEAR(again.x, pointer.x, 0.05) << "zoom " << factor;
            EXPECT_NEAR(again.y, pointer.y, 0.05) << "zoom " << factor;
        }
        // Dragging the view by (30, -12) pixels moves every point by as much.
        const View panned = view.Panned(30.0f, -12.0f);
        const ScreenPoint moved = panned.ToScreen(kCentre, 1.25f, -0.75f);
        EXPECT_NEAR(moved.x, p.x + 30.0f, 1e-3);
        EXPECT_NEAR(moved.y, p.y - 12.0f, 1e-3);
    }
}

TEST(ViewTest, ZoomStopsAtItsLimits) {
    View view;
    // The steps are far more than needed to reach each limit, and the scale must then equal it
    // exactly. The pivot is off centre, so the view's position moves with each zoom and must stay
    // finite.
    for (int i = 0; i < 200; ++i) view = view.ZoomedAbout(kCentre, {100.0f, 100.0f}, 1.25);
    EXPECT_EQ(view.scale, View::kMaxScale);
    for (int i = 0; i < 400; ++i) view = view.ZoomedAbout(kCentre, {100.0f, 100.0f}, 0.8);
    EXPECT_EQ(view.scale, View::kMinScale);
    EXPECT_TRUE(std::isfinite(view.x) && std::isfinite(view.y));
}

// Adding the same point twice gives bounds of no size that are still not empty, which FitView
// treats differently from WorldBounds{}.
WorldBounds Box(float minX, float minY, float maxX, float maxY) {
    WorldBounds b;
    b.Add(minX, minY);
    b.Add(maxX, maxY);
    return b;
}

TEST(ViewTest, FitShowsTheBoundsWholeWithTheMargin) {
    struct Case {
        const char* what;
        WorldBounds bounds;
        View expected;
    };
    const Case cases[] = {
        // 1000 x 400 units: the width binds, 800 x 0.8 / 1000 pixels a unit.
        {"wide pixel coordinates", Box(0, 0, 1000, 400), {500, 200, 0.64}},
        // 2 x 10: the height binds, 600 x 0.8 / 10.
        {"tall", Box(-1, -5, 1, 5), {0, 0, 48}},
        {"a horizontal line", Box(-2, 3, 6, 3), {2, 3, 80}},
        {"a vertical line", Box(1, 0, 1, 4), {1, 2, 120}},
        {"a point keeps the standard scale", Box(7, 7, 7, 7), {7, 7, 50}},
        {"nothing is the standard view", WorldBounds{}, View{}},
    };
    for (const Case& c : cases) {
        // A margin of 0.1 on both sides leaves 640 x 480 pixels, and the smaller ratio wins: 640 /
        // 1000 = 0.64 against 480 / 400 = 1.2 for the wide box.
        const View v = FitView(c.bounds, 800.0f, 600.0f, 0.1);
        EXPECT_NEAR(v.x, c.expected.x, 1e-9) << c.what;
        EXPECT_NEAR(v.y, c.expected.y, 1e-9) << c.what;
        EXPECT_NEAR(v.scale, c.expected.scale, 1e-9) << c.what;
        // Empty bounds have no corners to test, and boxes without width are left to the checks
        // above.
        if (c.bounds.empty || c.bounds.minX == c.bounds.maxX) continue;
        // The box's corners land inside the screen less its margin.
        for (const auto& [x, y] :
             {std::pair{c.bounds.minX, c.bounds.minY}, std::pair{c.bounds.maxX, c.bounds.maxY}}) {
            const ScreenPoint p = v.ToScreen(kCentre, x, y);
            EXPECT_GE(p.x, 80.0f - 1e-3f) << c.what;
            EXPECT_LE(p.x, 720.0f + 1e-3f) << c.what;
            EXPECT_GE(p.y, 60.0f - 1e-3f) << c.what;
            EXPECT_LE(p.y, 540.0f + 1e-3f) << c.what;
        }
    }
}

}  // namespace
