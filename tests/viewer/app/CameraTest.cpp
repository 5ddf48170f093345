#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "viewer/app/Camera.h"

using namespace skm;

namespace {

WorldBounds Box(float minX, float minY, float maxX, float maxY) {
    WorldBounds b;
    b.Add(minX, minY);
    b.Add(maxX, maxY);
    return b;
}

// A rig the standard view shows whole and well keeps it; one off its edges,
// or lost in its middle, is fitted.
TEST(CameraTest, FramingKeepsTheStandardViewOnlyForARigItShowsWell) {
    const struct {
        const char* what;
        WorldBounds bounds;
        bool standard;
    } cases[] = {
        {"the built-in rig, bones and tips", Box(0, -1, 7, 1), true},
        {"just inside the edges", Box(-8, -6, 8, 6), true},
        {"past the right edge", Box(0, -1, 8.5f, 1), false},
        {"in pixel coordinates", Box(0, 0, 1024, 768), false},
        {"a speck in the middle", Box(-0.5f, -0.5f, 0.5f, 0.5f), false},
        {"a quarter of the width", Box(-2, 0, 2, 0.1f), true},
    };
    for (const auto& c : cases) {
        const View v = FramingView(c.bounds, 800.0f, 600.0f);
        EXPECT_EQ(v == View{}, c.standard) << c.what;
        if (!c.standard) {
            EXPECT_EQ(v, FitView(c.bounds, 800.0f, 600.0f, kFitMargin)) << c.what;
        }
    }
}

// Beside the panel (the screen's left 338 pixels): a rig already clear of
// it keeps its framing; one under it is framed in the room right of it,
// wholly inside that room with its margin, at the standard view's scale
// where that shows it whole and well there; with no room worth the name,
// or no panel, the framing of the whole screen.
TEST(CameraTest, FramingBesideThePanelKeepsTheRigOutFromUnderIt) {
    constexpr float kCovered = 338.0f;
    const struct {
        const char* what;
        WorldBounds bounds;
        float covered;
        bool moved;          // not FramingView's own
        bool standardScale;  // 50 pixels a unit
    } cases[] = {
        {"the built-in rig, clear of it", Box(0, -1, 7, 1), kCovered, false, true},
        {"a rig at the centre, under it", Box(-3, -2, 3, 2), kCovered, true, true},
        {"the standard view's whole width", Box(-8, -6, 8, 6), kCovered, true, false},
        {"in pixel coordinates", Box(0, 0, 1024, 768), kCovered, true, false},
        {"a speck in the middle, fitted", Box(-0.5f, -0.5f, 0.5f, 0.5f), kCovered, true, false},
        {"no panel", Box(-3, -2, 3, 2), 0.0f, false, true},
        {"a panel leaving no room", Box(-3, -2, 3, 2), 700.0f, false, true},
    };
    const ScreenPoint centre = ScreenCentre(800.0f, 600.0f);
    for (const auto& c : cases) {
        const View whole = FramingView(c.bounds, 800.0f, 600.0f);
        const View v = FramingViewBeside(c.bounds, 800.0f, 600.0f, c.covered);
        EXPECT_EQ(v != whole, c.moved) << c.what;
        EXPECT_EQ(v.scale == View{}.scale, c.standardScale) << c.what;
        if (!c.moved) continue;
        const ScreenPoint low = v.ToScreen(centre, c.bounds.minX, c.bounds.minY);
        const ScreenPoint high = v.ToScreen(centre, c.bounds.maxX, c.bounds.maxY);
        EXPECT_GE(low.x, c.covered) << c.what << ": clear of the panel";
        EXPECT_LE(high.x, 800.0f) << c.what;
        EXPECT_NEAR((low.x + high.x) * 0.5f, (c.covered + 800.0f) * 0.5f, 1e-3f)
            << c.what << ": centred in the room";
        EXPECT_NEAR((low.y + high.y) * 0.5f, 300.0f, 1e-3f) << c.what;
        if (!c.standardScale) {
            EXPECT_EQ(v.scale, FitView(c.bounds, 800.0f - c.covered, 600.0f, kFitMargin).scale)
                << c.what << ": fitted to the room, with its margin";
        }
    }
}

// A rig whose pose reaches an infinity or a NaN is never framed on it: the
// point is left out of its bounds, and a box holding one anyway is not fitted.
TEST(CameraTest, NoInfinityOrNaNIsFramed) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    WorldBounds held = Box(-1, -1, 1, 1);
    for (const auto& [x, y] : {std::pair{inf, 0.0f}, std::pair{0.0f, -inf}, std::pair{nan, 2.0f},
                               std::pair{3.0f, nan}}) {
        held.Add(x, y);
        EXPECT_EQ(held.minX, -1.0f);
        EXPECT_EQ(held.maxX, 1.0f);
        EXPECT_EQ(held.minY, -1.0f);
        EXPECT_EQ(held.maxY, 1.0f);
    }
    WorldBounds none;
    none.Add(nan, inf);
    EXPECT_TRUE(none.empty);
    const struct {
        const char* what;
        WorldBounds bounds;
    } cases[] = {
        {"reaching infinity", {0.0f, 0.0f, inf, 1.0f, false}},
        {"from minus infinity", {-inf, -inf, 1.0f, 1.0f, false}},
        {"a NaN", {nan, 0.0f, 1.0f, 1.0f, false}},
        {"the largest floats", {-3.4e38f, -3.4e38f, 3.4e38f, 3.4e38f, false}},
    };
    for (const auto& c : cases) {
        for (const View v : {FramingView(c.bounds, 800.0f, 600.0f),
                             FitView(c.bounds, 800.0f, 600.0f, kFitMargin)}) {
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << c.what;
            EXPECT_TRUE(v.scale >= View::kMinScale && v.scale <= View::kMaxScale) << c.what;
        }
    }
}

}  // namespace
