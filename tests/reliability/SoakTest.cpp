/*
 * Runs the viewer's frame and render callbacks in long loops with digit keys held down, and checks
 * what is left behind. The tests share the globals g_skeleton, g_mesh and g_hge, so the fixture
 * points g_hge at the recorder and returns the skeleton to its zero pose before each test. One
 * test compares the heap, the matrices and the inverse bind after a million frames; the other
 * counts allocations once the loop has warmed up.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordingEngine.h"
#include "viewer/app/Application.h"
#include "viewer/app/FrameCallbacks.h"
#include "viewer/draw/EnginePointer.h"

using namespace skm;

namespace {

constexpr int kFrames = 1'000'000;

const std::set<int> kAllDigits = {HGEK_1, HGEK_2, HGEK_3, HGEK_4, HGEK_5, HGEK_6, HGEK_7, HGEK_8};
// Only the counter-clockwise keys: the angles grow the whole run.
const std::set<int> kOddDigits = {HGEK_1, HGEK_3, HGEK_5, HGEK_7};

bool Finite(const Matrix2D& m) {
    for (float e : {m.m00, m.m01, m.m02, m.m10, m.m11, m.m12}) {
        if (!std::isfinite(e)) return false;
    }
    return true;
}

float Determinant(const Matrix2D& m) { return m.m00 * m.m11 - m.m01 * m.m10; }

// Every matrix finite, every world frame still a rotation.
void ExpectValidTransforms() {
    for (std::size_t i = 0; i < g_skeleton.Bones().size(); ++i) {
        const Bone& bone = g_skeleton.Bones()[i];
        EXPECT_TRUE(Finite(bone.joint)) << "bone " << i;
        EXPECT_TRUE(Finite(bone.world)) << "bone " << i;
        // Catches slow drift in scale: a frame grown by 0.1% on both axes has determinant 1.002
        // and fails.
        EXPECT_NEAR(Determinant(bone.world), 1.0f, 1e-5f) << "bone " << i;
        EXPECT_NEAR(Determinant(bone.joint), 1.0f, 1e-5f) << "bone " << i;
    }
    for (const MeshVertex& v : g_mesh.Vertices()) {
        EXPECT_TRUE(std::isfinite(v.skinnedX) && std::isfinite(v.skinnedY));
    }
}

struct HeldKeys {
    const char* name;
    std::set<int> keys;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the
// struct's raw bytes.
void PrintTo(const HeldKeys& held, std::ostream* out) { *out << held.name; }

// The program's callbacks against the recording engine, which keeps nothing.
class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_recorder.Reset();
        g_recorder.recording = false;
        g_hge = &g_recorder;
        // The skeleton is global and outlives each test, so it is built once; later tests inherit
        // its angles, hence the zeroing and the transform update below.
        if (g_skeleton.Bones().empty()) {
            ASSERT_TRUE(g_skeleton.Init());
        }
        for (std::size_t i = 0; i < g_skeleton.Bones().size(); ++i) g_skeleton.Angle(i) = 0.0f;
        g_skeleton.UpdateTransforms();
    }
    void TearDown() override { g_hge = nullptr; }
};

class SoakTest : public FrameLoopTest, public ::testing::WithParamInterface<HeldKeys> {};

TEST_P(SoakTest, AMillionFramesLeaveValidTransformsAndNoHeapBehind) {
    const std::vector<Matrix2D> inverseBind(g_skeleton.InverseBind().begin(),
                                            g_skeleton.InverseBind().end());
    g_recorder.keysDown = GetParam().keys;
    // Taken after the copies above, so their heap blocks belong to the baseline.
    const AllocationCounts before = CurrentAllocations();

    for (int frame = 0; frame < kFrames; ++frame) {
        // True would ask HGE to quit; the ASSERT ends the run at the first such frame.
        ASSERT_FALSE(FrameFunc());
        RenderFunc();
    }

    const AllocationCounts after = CurrentAllocations();
    EXPECT_LE(after.live, before.live) << "the heap holds more than at the start";
    ExpectValidTransforms();
    ASSERT_EQ(g_skeleton.InverseBind().size(), inverseBind.size());
    for (std::size_t i = 0; i < inverseBind.size(); ++i) {
        // Compares bytes, so even 0 turning into -0 counts as a change.
        EXPECT_EQ(std::memcmp(&g_skeleton.InverseBind()[i], &inverseBind[i], sizeof(Matrix2D)), 0)
            << "inverse bind " << i << " changed";
    }
    EXPECT_EQ(g_skeleton.Bones()[4].angle, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Keys, SoakTest,
                         ::testing::Values(HeldKeys{"allEightDigits", kAllDigits},
                                           HeldKeys{"oddDigits", kOddDigits}),
                         [](const ::testing::TestParamInfo<HeldKeys>& info) {
                             return info.param.name;
                         });

TEST_F(FrameLoopTest, SteadyStateFramesAllocateNothing) {
    g_recorder.keysDown = kAllDigits;
    for (int frame = 0; frame < 100; ++frame) {
        FrameFunc();
        RenderFunc();
    }
    // Counts allocations made, not blocks live, so one freed within its own frame still shows.
    const std::size_t before = CurrentAllocations().allocations;
    for (int frame = 0; frame < 10'000; ++frame) {
        FrameFunc();
        RenderFunc();
    }
    EXPECT_EQ(CurrentAllocations().allocations - before, 0u) << "heap allocations in 10 000 frames";
}

}  // namespace
