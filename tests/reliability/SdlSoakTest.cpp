#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/SdlKeys.h"
#include "viewer/app/Application.h"
#include "viewer/app/FrameCallbacks.h"
#include "viewer/draw/EnginePointer.h"
#include "viewer/engine/SdlEngine.h"

using namespace skm;

namespace {

constexpr int kFrames = 100'000;
constexpr int kWarmUpFrames = 1'000;
// Room for the allocator's own bookkeeping; a leak of even 10 bytes a frame
// would exceed it.
constexpr long kRssSlackKiB = 512;

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int g_frame = 0;
long g_rssAfterWarmUp = 0;

bool SoakFrame() {
    if (++g_frame == kWarmUpFrames) g_rssAfterWarmUp = ResidentKiB();
    return FrameFunc() || g_frame >= kFrames;
}

// The program's own callbacks through the real engine, on the invisible
// offscreen driver, as fast as it goes.
TEST(SdlSoakTest, AHundredThousandFramesHoldTheirMemory) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    SdlEngine engine;
    g_hge = &engine;
    engine.System_SetState(HGE_FRAMEFUNC, SoakFrame);
    engine.System_SetState(HGE_RENDERFUNC, RenderFunc);
    engine.System_SetState(HGE_WINDOWED, true);
    engine.System_SetState(HGE_UNPACED, true);
    ASSERT_TRUE(engine.System_Initiate()) << engine.System_GetErrorMessage();
    ASSERT_TRUE(g_skeleton.Init());
    HoldAllDigits();

    engine.System_Start();
    const long rssAtEnd = ResidentKiB();
    engine.System_Shutdown();
    g_hge = nullptr;

    EXPECT_EQ(g_frame, kFrames) << "the loop ended early";
    EXPECT_LE(rssAtEnd - g_rssAfterWarmUp, kRssSlackKiB)
        << "resident memory grew from " << g_rssAfterWarmUp << " KiB after " << kWarmUpFrames
        << " frames to " << rssAtEnd << " KiB";
}

}  // namespace
