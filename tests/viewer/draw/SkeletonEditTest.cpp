/*
 * Poses small skeletons, renders them and compares the recorded drawing calls with pixel positions
 * worked out by hand. Most tests render into a RecordingDraw, whose list holds the screen size
 * query as well as the lines and squares, so both positions and order are checked. The last test
 * goes through g_draw instead and reads what reached the engine recorder. A skeleton must pass
 * Init before it has bones to draw, and a changed angle must be followed by UpdateTransforms
 * before Render.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "tests/support/RecordingDraw.h"
#include "tests/support/RecordingEngine.h"
#include "viewer/draw/CDraw.h"
#include "viewer/draw/EnginePointer.h"
#include "viewer/draw/SkeletonEdit.h"

using namespace skm;

// The rest pose on an 800 x 600 screen (50 pixels per unit, y up):
//
//   (400,300)  (500,300)  (600,300)  (700,300)
//       0 -------- 1 -------- 2 -------- 3 --tip--> (750,300)
//                              \-------- 4 --tip--> (750,300)

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr float kHalfPi = 1.5707964f;

// Expected square around a joint. The 5s are half sizes: a joint at (400, 300) covers 395 to 405
// across and 295 to 305 down.
DrawCall Rect(float x, float y) { return DrawCall::Rect(x, y, 5, 5, kWhite); }
DrawCall Line(float x1, float y1, float x2, float y2) {
    return DrawCall::Line(x1, y1, x2, y2, kWhite);
}
// The query is recorded like a drawing call, so each expected list has to begin with it.
const DrawCall kScreenSize{DrawCall::Kind::ScreenSize};

class SkeletonEditTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
    // skeleton that failed to start.
    void SetUp() override { ASSERT_TRUE(skeleton.Init()); }

    // Sets a bone's own angle in radians, then refreshes the transforms so that the bones below it
    // follow before the next Render.
    void Turn(std::size_t bone, float angle) {
        skeleton.Angle(bone) = angle;
        skeleton.UpdateTransforms();
    }

    CSkeletonEdit skeleton;
    RecordingDraw draw;
};

TEST(SkeletonEditEmptyTest, DrawsNothingAndAsksNothingBeforeInit) {
    CSkeletonEdit skeleton;
    RecordingDraw draw;
    skeleton.Render(draw);
    EXPECT_TRUE(draw.calls.empty());
    EXPECT_TRUE(skeleton.HasChildren().empty());
}

TEST_F(SkeletonEditTest, FlagsTheBonesThatHaveChildren) {
    EXPECT_EQ(skeleton.HasChildren(), (std::vector<bool>{true, true, true, false, false}));
}

TEST_F(SkeletonEditTest, RestPoseDrawsElevenCallsInOrder) {
    skeleton.Render(draw);
    EXPECT_TRUE(DrawCallsNear(
        draw.calls,
        {kScreenSize, Rect(400, 300),  //
         Line(400, 300, 500, 300), Rect(500, 300), Line(500, 300, 600, 300), Rect(600, 300),
         Line(600, 300, 700, 300), Rect(700, 300), Line(600, 300, 700, 300), Rect(700, 300),
         Line(700, 300, 750, 300), Line(700, 300, 750, 300)},
        0.0f));
}

// Bones 3 and 4 sit 100 pixels from joint 2. A quarter turn moves them from (700, 300) to (600,
// 200), as y up in the world is y down on the screen, and the 50 pixel tips end at y = 150.
TEST_F(SkeletonEditTest, Bone2AtAQuarterTurnSwingsItsChildrenUp) {
    Turn(2, kHalfPi);
    skeleton.Render(draw);
    EXPECT_TRUE(DrawCallsNear(
        draw.calls,
        {kScreenSize, Rect(400, 300),  //
         Line(400, 300, 500, 300), Rect(500, 300), Line(500, 300, 600, 300), Rect(600, 300),
         Line(600, 300, 600, 200), Rect(600, 200), Line(600, 300, 600, 200), Rect(600, 200),
         Line(600, 200, 600, 150), Line(600, 200, 600, 150)},
        0.0f));
}

TEST_F(SkeletonEditTest, Bone1AtHalfARadian) {
    Turn(1, 0.5f);
    skeleton.Render(draw);
    // Joint 2 is 100 pixels from (500, 300): 500 + 100 cos 0.5 = 587.758 and 300 - 100 sin 0.5 =
    // 252.057. Joint 3 is another 100 along the same direction and the tip 50 more, since the
    // children inherit the turn.
    const float j2x = 587.7582f, j2y = 252.0574f;
    const float j3x = 675.5165f, j3y = 204.1149f;
    const float tipX = 719.3956f, tipY = 180.1436f;
    EXPECT_TRUE(DrawCallsNear(
        draw.calls,
        {kScreenSize, Rect(400, 300),  //
         Line(400, 300, 500, 300), Rect(500, 300), Line(500, 300, j2x, j2y), Rect(j2x, j2y),
         Line(j2x, j2y, j3x, j3y), Rect(j3x, j3y), Line(j2x, j2y, j3x, j3y), Rect(j3x, j3y),
         Line(j3x, j3y, tipX, tipY), Line(j3x, j3y, tipX, tipY)},
        0.001f));
}

TEST_F(SkeletonEditTest, RenderChangesNothingInTheSkeleton) {
    Turn(1, 0.5f);
    std::array<Bone, 5> before;
    // Copies the raw bytes, so even a change from 0 to -0 would show. The array's five bones match
    // the default skeleton's count.
    std::memcpy(before.data(), skeleton.Bones().data(), sizeof before);
    skeleton.Render(draw);
    skeleton.Render(draw);
    EXPECT_EQ(std::memcmp(before.data(), skeleton.Bones().data(), sizeof before), 0);
    EXPECT_EQ(std::count_if(draw.calls.begin(), draw.calls.end(),
                            [](const DrawCall& c) { return c.kind == DrawCall::Kind::ScreenSize; }),
              2)
        << "one screen size query per Render";
}

// The root at (1, 2) lands on 400 + 50 and 300 - 100. With no parent there is no joining line,
// only its square and a tip one unit long.
TEST(SkeletonEditSetupTest, AChildlessRootGetsATipLine) {
    const BoneSetup lone[] = {{-1, 1.0f, 2.0f, 0.0f}};
    CSkeletonEdit skeleton(lone);
    ASSERT_TRUE(skeleton.Init());
    RecordingDraw draw;
    skeleton.Render(draw);
    EXPECT_TRUE(
        DrawCallsNear(draw.calls, {kScreenSize, Rect(450, 200), Line(450, 200, 500, 200)}, 0.0f));
}

// A bone's length, where it has one, is its tip line's: 0 draws the line
// onto the joint. A bone with a child and a length still draws no tip.
TEST(SkeletonEditSetupTest, AChildlessBonesTipLineIsItsLengthLong) {
    struct Case {
        float length;
        float tipX;  // 50 pixels a unit from the bone's joint at (500, 300)
    };
    for (const Case c : {Case{3.0f, 650.0f}, Case{0.5f, 525.0f}, Case{0.0f, 500.0f}}) {
        BoneSetup bones[] = {{-1, 0.0f, 0.0f, 0.0f}, {0, 2.0f, 0.0f, 0.0f}};
        // Bone 0 has a child, so its 7 units must add no call to the list below.
        bones[0].length = 7.0f;
        bones[1].length = c.length;
        CSkeletonEdit skeleton(bones);
        ASSERT_TRUE(skeleton.Init());
        RecordingDraw draw;
        skeleton.Render(draw);
        EXPECT_TRUE(DrawCallsNear(draw.calls,
                                  {kScreenSize, Rect(400, 300), Line(400, 300, 500, 300),
                                   Rect(500, 300), Line(500, 300, c.tipX, 300)},
                                  0.0f))
            << c.length;
    }
}

TEST(SkeletonEditSetupTest, CentresOnTheScreenSizeTheDrawerReports) {
    CSkeletonEdit skeleton;
    ASSERT_TRUE(skeleton.Init());
    RecordingDraw draw;
    draw.width = 200;
    draw.height = 100;
    skeleton.Render(draw);
    ASSERT_GE(draw.calls.size(), 2u);
    EXPECT_TRUE(DrawCallsNear({draw.calls[1]}, {Rect(100, 50)}, 0.0f));
}

TEST(SkeletonEditDrawerTest, DrawsThroughTheProgramDrawer) {
    g_recorder.Reset();
    // g_draw reaches the engine through this pointer, so it is set before Render and cleared
    // after. The recorder keeps its calls for the checks.
    g_hge = &g_recorder;
    CSkeletonEdit skeleton;
    ASSERT_TRUE(skeleton.Init());
    skeleton.Render(g_draw);
    g_hge = nullptr;

    using Op = EngineCall::Op;
    // Only drawing is listed here: the root's square, a line and a square for each of the four
    // children, then two tips.
    const Op expected[] = {Op::RenderQuad, Op::RenderLine, Op::RenderQuad, Op::RenderLine,
                           Op::RenderQuad, Op::RenderLine, Op::RenderQuad, Op::RenderLine,
                           Op::RenderQuad, Op::RenderLine, Op::RenderLine};
    ASSERT_EQ(g_recorder.calls.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(g_recorder.calls[i].op, expected[i]) << "call " << i + 1;
    }
    const hgeQuad& root = g_recorder.calls[0].quad;
    EXPECT_EQ(root.v[0].x, 395.0f);
    EXPECT_EQ(root.v[2].y, 305.0f);
    const EngineCall& tip = g_recorder.calls.back();
    EXPECT_EQ(tip.line[0], 700.0f);
    EXPECT_EQ(tip.line[2], 750.0f);
}

}  // namespace
