/*
 * Runs the whole application through RunApp against a recording engine and checks what was asked
 * of it and in which order. Each test scripts the recorder first, with frames to play or a failure
 * to act out, then calls RunApp and reads back the exit status, the recorded calls and the
 * globals. Covered are a normal run, an engine that fails to initiate and an engine that cannot be
 * created. The recorder and the skeleton are globals shared by the tests; the fixture resets the
 * recorder but not the skeleton, so bone counts are judged against the count before the run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RecordingEngine.h"
#include "viewer/app/Application.h"
#include "viewer/app/FrameCallbacks.h"
#include "viewer/draw/EnginePointer.h"

using namespace skm;

namespace {

using Op = EngineCall::Op;

// g_skeleton is built once per process, by whichever test gets there first.
class ApplicationTest : public ::testing::Test {
protected:
    // The tests check exact call counts and positions, so calls left from an earlier test would
    // shift them.
    void SetUp() override { g_recorder.Reset(); }
    void TearDown() override { g_hge = nullptr; }
};

TEST_F(ApplicationTest, RunAppConfiguresInitiatesBuildsRunsAndReleases) {
    const std::size_t bonesBefore = g_skeleton.Bones().size();
    std::size_t bonesAtStart = 0;
    // Takes the bone count from inside the run, at the engine's start; looking after RunApp
    // returns could not show that the skeleton was built before the loop.
    g_recorder.onStart = [&] { bonesAtStart = g_skeleton.Bones().size(); };
    g_recorder.frames = {{}, {}, {HGEK_ESCAPE}};

    EXPECT_EQ(RunApp(), EXIT_STATUS_OK);

    std::vector<EngineCall> lifecycle;
    for (const EngineCall& call : g_recorder.calls) {
        // Keeps only setup, run and teardown calls, so what the frames draw or read does not
        // disturb the positions below. ErrorMessage is kept so that an unexpected error breaks the
        // count.
        if (call.op == Op::Create || call.op == Op::SetBoolState || call.op == Op::SetFuncState ||
            call.op == Op::SetStringState || call.op == Op::Initiate || call.op == Op::Start ||
            call.op == Op::Shutdown || call.op == Op::Release || call.op == Op::ErrorMessage) {
            lifecycle.push_back(call);
        }
    }
    // One Create, two function states, one string state, four flags, then Initiate, Start,
    // Shutdown and Release make 12. It is an ASSERT because the fixed indices below need all of
    // them.
    ASSERT_EQ(lifecycle.size(), 12u);
    EXPECT_EQ(lifecycle[0].op, Op::Create);
    EXPECT_EQ(lifecycle[0].number, 0x180);
    EXPECT_EQ(lifecycle[1].op, Op::SetFuncState);
    EXPECT_EQ(lifecycle[1].number, HGE_FRAMEFUNC);
    EXPECT_EQ(lifecycle[1].callback, &FrameFunc);
    EXPECT_EQ(lifecycle[2].op, Op::SetFuncState);
    EXPECT_EQ(lifecycle[2].number, HGE_RENDERFUNC);
    EXPECT_EQ(lifecycle[2].callback, &RenderFunc);
    EXPECT_EQ(lifecycle[3].op, Op::SetStringState);
    EXPECT_EQ(lifecycle[3].number, 27);
    EXPECT_EQ(lifecycle[3].text, "Vexmor2D Skinned Mesh");
    const std::pair<int, bool> flags[] = {{1, true}, {4, false}, {6, false}, {7, false}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lifecycle[4 + i].op, Op::SetBoolState) << "state " << i;
        EXPECT_EQ(lifecycle[4 + i].number, flags[i].first) << "state " << i;
        EXPECT_EQ(lifecycle[4 + i].flag, flags[i].second) << "state " << i;
    }
    EXPECT_EQ(lifecycle[8].op, Op::Initiate);
    EXPECT_EQ(lifecycle[9].op, Op::Start);
    EXPECT_EQ(lifecycle[10].op, Op::Shutdown);
    EXPECT_EQ(lifecycle[11].op, Op::Release);

    // Five bones are expected if this test is the first to build the skeleton; otherwise the count
    // must stay as it was, so a second Init must not add bones.
    EXPECT_EQ(bonesAtStart, bonesBefore == 0 ? 5u : bonesBefore) << "Init runs before the loop";
    EXPECT_EQ(g_recorder.framesRun, 3);
    EXPECT_EQ(g_recorder.rendersRun, 2) << "no render after the Escape frame";
    EXPECT_EQ(g_hge, nullptr) << "nobody uses the engine after its release";
}

TEST_F(ApplicationTest, FailedInitiationShowsTheReasonAndStillShutsDown) {
    const std::size_t bonesBefore = g_skeleton.Bones().size();
    g_recorder.initiateResult = false;
    g_recorder.errorMessage = "No display found: x11 not available";
    // One frame is on offer so that framesRun staying at 0 shows the loop was never entered.
    g_recorder.frames = {{}};

    EXPECT_EQ(RunApp(), EXIT_STATUS_NO_ENGINE);

    const auto messages = g_recorder.CallsOf(Op::ErrorMessage);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Error");
    EXPECT_EQ(messages[0].text, "No display found: x11 not available");
    EXPECT_TRUE(g_recorder.CallsOf(Op::Start).empty());
    EXPECT_EQ(g_recorder.framesRun, 0);
    EXPECT_EQ(g_skeleton.Bones().size(), bonesBefore) << "the skeleton is not built";

    // Guards the size() - 2 below, which would wrap around on an unsigned size smaller than two.
    ASSERT_GE(g_recorder.calls.size(), 2u);
    EXPECT_EQ(g_recorder.calls[g_recorder.calls.size() - 2].op, Op::Shutdown);
    EXPECT_EQ(g_recorder.calls.back().op, Op::Release);
}

TEST_F(ApplicationTest, NoEngineAtAllIsReportedNotDereferenced) {
    g_recorder.createFails = true;
    EXPECT_EQ(RunApp(), EXIT_STATUS_NO_ENGINE);
    // Exactly two calls means that neither Shutdown nor Release is attempted when there is no
    // engine to receive them.
    ASSERT_EQ(g_recorder.calls.size(), 2u);
    EXPECT_EQ(g_recorder.calls[0].op, Op::Create);
    EXPECT_EQ(g_recorder.calls[1].op, Op::ErrorMessage);
    EXPECT_EQ(g_recorder.calls[1].caption, "Error");
    EXPECT_EQ(g_hge, nullptr);
}

}  // namespace
