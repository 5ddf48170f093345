#include <gtest/gtest.h>

#include "app/Camera.h"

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

}  // namespace
