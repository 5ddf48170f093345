#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Application.h"
#include "Engine.h"
#include "FrameCallbacks.h"
#include "SdlEngine.h"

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

void HoldAllDigits() {
    for (SDL_Scancode key : {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4,
                             SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8}) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = key;
        SDL_PushEvent(&e);
    }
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
