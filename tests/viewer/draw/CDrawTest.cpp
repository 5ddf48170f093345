/*
 * Drives the global g_draw and reads back what reached the engine. The fixture points g_hge at
 * g_recorder, so each engine call made by g_draw is stored in order, and the tests then compare
 * kinds, counts, coordinates and colours. Both globals outlive a single test, which is why the
 * recorder is reset before each one. Most comparisons are exact, because the inputs are chosen so
 * that the sums come out without rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/RecordingEngine.h"
#include "viewer/draw/CDraw.h"
#include "viewer/draw/EnginePointer.h"
#include "viewer/draw/MapToScreen.h"

using namespace skm;

namespace {

using Op = EngineCall::Op;

class CDrawTest : public ::testing::Test {
protected:
    // The recorder is shared by all tests here, so calls left from an earlier test would upset the
    // exact call counts unless they are cleared first.
    void SetUp() override {
        g_recorder.Reset();
        g_hge = &g_recorder;
    }
    void TearDown() override { g_hge = nullptr; }

    // The one quad call the test expects, after one DrawRect.
    hgeQuad LastQuad() const {
        // An empty list is reported with EXPECT, since a gtest ASSERT cannot be used in a function
        // that returns a value. The test then goes on with a blank quad, because back() on an
        // empty vector is undefined.
        const auto quads = g_recorder.CallsOf(Op::RenderQuad);
        EXPECT_FALSE(quads.empty());
        return quads.empty() ? hgeQuad{} : quads.back().quad;
    }
};

// Corners are listed in the order the quad holds them: top left, top right, bottom right, bottom
// left, with screen y growing downwards. Besides position and colour, each corner must lie at
// depth 0.5 with zero texture coordinates, and the quad must have no texture and the default
// blend.
void ExpectCorners(const hgeQuad& quad, const ScreenPoint (&expected)[4], std::uint32_t colour) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "corner " << i);
        EXPECT_EQ(quad.v[i].x, expected[i].x);
        EXPECT_EQ(quad.v[i].y, expected[i].y);
        EXPECT_EQ(quad.v[i].z, 0.5f);
        EXPECT_EQ(quad.v[i].col, colour);
        EXPECT_EQ(quad.v[i].tx, 0.0f);
        EXPECT_EQ(quad.v[i].ty, 0.0f);
    }
    EXPECT_EQ(quad.tex, 0u);
    EXPECT_EQ(quad.blend, BLEND_DEFAULT);
}

TEST_F(CDrawTest, ScreenIsAlways800By600WithItsCentreInTheMiddle) {
    float width = 0, height = 0;
    g_draw.GetScreenSize(width, height);
    EXPECT_EQ(width, 800.0f);
    EXPECT_EQ(height, 600.0f);
    const ScreenPoint centre = ScreenCentre(width, height);
    EXPECT_EQ(centre.x, 400.0f);
    EXPECT_EQ(centre.y, 300.0f);
    EXPECT_TRUE(g_recorder.calls.empty()) << "the size is fixed, the engine is not asked";
}

TEST_F(CDrawTest, GetScreenSizeNeedsNoEngine) {
    // With no engine set, a call through the pointer would have nothing to land on, so the size
    // has to come from g_draw alone.
    g_hge = nullptr;
    float width = 0, height = 0;
    g_draw.GetScreenSize(width, height);
    EXPECT_EQ(width, 800.0f);
}

// A plain TEST is enough, as the mapping takes its centre as an argument and uses no engine. World
// (2, -1) gives x = 400 + 2 * 50 = 500 and y = 300 + 1 * 50 = 350. The last two cases land on
// opposite screen corners, so the screen spans 16 by 12 world units.
TEST(MapToScreenTest, ScalesByFiftyWithWorldYUp) {
    struct Case {
        float x, y;
        ScreenPoint expected;
    };
    const Case cases[] = {
        {0, 0, {400, 300}},  {1, 0, {450, 300}}, {0, 1, {400, 250}},
        {2, -1, {500, 350}}, {-8, 6, {0, 0}},    {8, -6, {800, 600}},
    };
    for (const Case& c : cases) {
        const ScreenPoint p = MapToScreen({400, 300}, c.x, c.y);
        EXPECT_EQ(p.x, c.expected.x) << "world (" << c.x << ", " << c.y << ")";
        EXPECT_EQ(p.y, c.expected.y) << "world (" << c.x << ", " << c.y << ")";
    }
}

TEST_F(CDrawTest, DrawRectSendsOneQuadCornerByCorner) {
    // The third and fourth arguments are half sizes: 400 - 5 and 400 + 5 give the left and right
    // sides, so the square is 10 wide.
    g_draw.DrawRect(400, 300, 5, 5, 0xFFFFFFFF);
    ASSERT_EQ(g_recorder.calls.size(), 1u) << "exactly one engine call per rectangle";
    ExpectCorners(LastQuad(), {{395, 295}, {405, 295}, {405, 305}, {395, 305}}, 0xFFFFFFFF);
}

TEST_F(CDrawTest, SecondDrawRectOverwritesTheFirst) {
    g_draw.DrawRect(400, 300, 5, 5, 0xFFFFFFFF);
    // Every value here differs from the first call, so anything carried over from it would show.
    // The fractions are exact in binary: 77.25 - 2.5 = 74.75.
    g_draw.DrawRect(123.5f, 77.25f, 2.5f, 2.5f, 0xFF00FFFF);
    ASSERT_EQ(g_recorder.calls.size(), 2u);
    ExpectCorners(LastQuad(), {{121, 74.75f}, {126, 74.75f}, {126, 79.75f}, {121, 79.75f}},
                  0xFF00FFFF);
}

TEST_F(CDrawTest, DegenerateAndMirroredRectanglesPassUnchanged) {
    g_draw.DrawRect(10, 20, 0, 0, 0x80FF0000);
    ExpectCorners(LastQuad(), {{10, 20}, {10, 20}, {10, 20}, {10, 20}}, 0x80FF0000);
    // Negative half sizes are neither clamped nor sorted: the first corner is 10 - (-1) = 11 and
    // 20 - (-2) = 22, so the corners come out mirrored.
    g_draw.DrawRect(10, 20, -1, -2, 0x80FF0000);
    ExpectCorners(LastQuad(), {{11, 22}, {9, 22}, {9, 18}, {11, 18}}, 0x80FF0000);
}

TEST_F(CDrawTest, DrawLinePassesItsPointsThroughAtDepthOneHalf) {
    g_draw.DrawLine(700, 300, 750, 300, 0xFFFFFFFF);
    // A line of no length is still sent. The four bytes of the colour all differ, so a swapped
    // channel would be noticed.
    g_draw.DrawLine(12.5f, 12.5f, 12.5f, 12.5f, 0x01020304);
    const auto lines = g_recorder.CallsOf(Op::RenderLine);
    // Two calls in all and two of them lines: together these show that no other kind of call was
    // made.
    ASSERT_EQ(g_recorder.calls.size(), 2u);
    ASSERT_EQ(lines.size(), 2u);
    const float first[4] = {700, 300, 750, 300};
    const float second[4] = {12.5f, 12.5f, 12.5f, 12.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[0].line[i], first[i]);
        EXPECT_EQ(lines[1].line[i], second[i]);
    }
    EXPECT_EQ(lines[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(lines[1].colour, 0x01020304u);
    EXPECT_EQ(lines[0].z, 0.5f);
    EXPECT_EQ(lines[1].z, 0.5f);
}

// A pose gone wrong: a line to a NaN or an infinity, a square or a triangle
// with such a corner, never reach the engine and are counted; a square past
// drawing is off the screen, left out and not counted; a line far off is the
// engine's to cut, and the other triangles of a mesh are drawn as ever.
TEST_F(CDrawTest, WhatIsNotFiniteOrPastDrawingIsLeftOutAndCounted) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // The count belongs to the global g_draw and SetUp does not reset it, so only the difference
    // from this value means anything.
    const std::uint64_t before = g_draw.LeftOut();
    g_draw.DrawLine(400, 300, nan, 300, 0xFFFFFFFF);
    g_draw.DrawLine(-inf, 0, 10, 10, 0xFFFFFFFF);
    g_draw.DrawLine(400, 300, 1e30f, -1e30f, 0xFFFFFFFF);
    g_draw.DrawRect(nan, 10, 2, 2, 0xFFFFFFFF);
    // 3e7 is finite but past drawing, so this square vanishes without being counted, unlike the
    // NaN one before it.
    g_draw.DrawRect(3e7f, 10, 2, 2, 0xFFFFFFFF);
    g_draw.DrawRect(10, 10, 2, 2, 0xFFFFFFFF);
    const DrawVertex corners[5] = {{0, 0, 0xFFFFFFFF, 0, 0},
                                   {10, 0, 0xFFFFFFFF, 0, 0},
                                   {0, 10, 0xFFFFFFFF, 0, 0},
                                   {inf, nan, 0xFFFFFFFF, 0, 0},
                                   {10, 10, 0xFFFFFFFF, 0, 0}};
    // The middle triangle (1, 3, 2) uses the corner at (inf, nan). It adds one to the count, not
    // one for each bad coordinate.
    const std::int32_t indices[9] = {0, 1, 2, 1, 3, 2, 1, 4, 2};
    g_draw.DrawTriangles(corners, indices, 0, DrawBlend::Normal);

    EXPECT_EQ(g_draw.LeftOut() - before, 4u) << "two lines, a square, a triangle";
    const auto lines = g_recorder.CallsOf(Op::RenderLine);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].line[2], 1e30f) << "the far line passed on whole";
    EXPECT_EQ(g_recorder.CallsOf(Op::RenderQuad).size(), 1u);
    const auto meshes = g_recorder.CallsOf(Op::RenderTriangles);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].indices, (std::vector<int>{0, 1, 2, 1, 4, 2}));
    // Only indices are removed. The bad vertex stays in the list, so index 4 in the last triangle
    // still names the right corner.
    EXPECT_EQ(meshes[0].vertices.size(), 5u);
    // An ordinary mesh is passed on as it is.
    const std::int32_t first[3] = {0, 1, 2};
    g_draw.DrawTriangles(std::span<const DrawVertex>(corners, 3), first, 0, DrawBlend::Normal);
    EXPECT_EQ(g_recorder.CallsOf(Op::RenderTriangles).back().indices, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(g_draw.LeftOut() - before, 4u);
}

// A mesh zoomed in on, its far triangles past drawing: they are left out
// as off the screen, and not counted, since no pose went wrong.
TEST_F(CDrawTest, ATriangleOnlyFarOffIsLeftOutUncounted) {
    const std::uint64_t before = g_draw.LeftOut();
    const DrawVertex corners[6] = {{0, 0, 0xFFFFFFFF, 0, 0},     {10, 0, 0xFFFFFFFF, 0, 0},
                                   {0, 10, 0xFFFFFFFF, 0, 0},    {5e7f, 0, 0xFFFFFFFF, 0, 0},
                                   {5e7f, 10, 0xFFFFFFFF, 0, 0}, {-3e7f, -3e7f, 0xFFFFFFFF, 0, 0}};
    // One far corner is enough to drop a triangle: (3, 4, 1) has two and (5, 0, 2) has one, though
    // both also touch corners on the screen.
    const std::int32_t indices[9] = {0, 1, 2, 3, 4, 1, 5, 0, 2};
    g_draw.DrawTriangles(corners, indices, 0, DrawBlend::Normal);
    EXPECT_EQ(g_draw.LeftOut() - before, 0u);
    const auto meshes = g_recorder.CallsOf(Op::RenderTriangles);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].indices, (std::vector<int>{0, 1, 2}));
}

}  // namespace
