#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "viewer/app/Application.h"
#include "viewer/app/FrameCallbacks.h"
#include "viewer/app/Panel.h"
#include "viewer/app/Viewer.h"
#include "viewer/draw/EnginePointer.h"
#include "viewer/engine/SdlEngine.h"

using namespace skm;

// Posing with the mouse through the real engine, in windows whose picture is
// letterboxed or scaled: the pointer's window pixels go through the same
// 800 x 600 mapping as the picture, so a drag poses by what is seen.

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

SdlEngine* g_engine = nullptr;
std::vector<std::vector<SDL_Event>> g_script;
std::size_t g_frame = 0;

bool ScriptedFrame() {
    if (g_frame < g_script.size()) {
        for (SDL_Event e : g_script[g_frame]) SDL_PushEvent(&e);
    }
    ++g_frame;
    return FrameFunc() || g_frame > g_script.size() + 1;
}

struct WindowCase {
    const char* name;
    int width;
    int height;
};

class ViewerSdlTest : public ::testing::TestWithParam<WindowCase> {};

// The real engine, headless and unpaced, with the viewer's callbacks and the
// scripted frames: the program's own set-up, made the engine of the run.
void SetUpEngine(SdlEngine& engine) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    g_engine = &engine;
    g_hge = &engine;
    engine.System_SetState(HGE_FRAMEFUNC, ScriptedFrame);
    engine.System_SetState(HGE_RENDERFUNC, RenderFunc);
    engine.System_SetState(HGE_WINDOWED, true);
    engine.System_SetState(HGE_UNPACED, true);
    engine.Gui_SetCallbacks(ViewerUpdate, ViewerPanel);
}

TEST_P(ViewerSdlTest, ADragPosesByThePictureWhateverTheWindowsSize) {
    SdlEngine engine;
    SetUpEngine(engine);
    ASSERT_TRUE(engine.System_Initiate()) << engine.System_GetErrorMessage();
    UseRig(BuiltInRig());
    ASSERT_TRUE(g_skeleton.Init());
    ResetViewer(false);

    const WindowCase& c = GetParam();
    const Uint32 window = SDL_GetWindowID(engine.Window());
    SDL_SetWindowSize(engine.Window(), c.width, c.height);
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    resized.window.windowID = window;
    resized.window.data1 = c.width;
    resized.window.data2 = c.height;
    SDL_PushEvent(&resized);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    // Where a scene point lands in the window: scaled to fit, centred.
    const float scale =
        std::min(static_cast<float>(c.width) / 800.0f, static_cast<float>(c.height) / 600.0f);
    const auto inWindow = [&](float x, float y, Uint32 type, SDL_Event& e) {
        e = SDL_Event{};
        e.type = type;
        const int wx =
            static_cast<int>((static_cast<float>(c.width) - 800.0f * scale) / 2 + x * scale);
        const int wy =
            static_cast<int>((static_cast<float>(c.height) - 600.0f * scale) / 2 + y * scale);
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = window;
            e.motion.x = wx;
            e.motion.y = wy;
        } else {
            e.button.windowID = window;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = wx;
            e.button.y = wy;
        }
        return e;
    };
    SDL_Event e[4];
    // Bone 0 pressed at (480, 300), on its line, and dragged to straight
    // above the root, (400, 200).
    g_script = {{inWindow(480, 300, SDL_MOUSEMOTION, e[0])},
                {inWindow(480, 300, SDL_MOUSEBUTTONDOWN, e[1])},
                {inWindow(400, 200, SDL_MOUSEMOTION, e[2])},
                {inWindow(400, 200, SDL_MOUSEBUTTONUP, e[3])}};
    g_frame = 0;
    engine.System_Start();
    engine.System_Shutdown();
    g_hge = nullptr;

    EXPECT_EQ(g_viewer.selected, 0);
    EXPECT_NEAR(g_skeleton.Bones()[0].angle, kPi / 2, 1e-6f);
    for (std::size_t i = 1; i < g_skeleton.Bones().size(); ++i) {
        EXPECT_EQ(g_skeleton.Bones()[i].angle, 0.0f) << "bone " << i;
    }
    ResetViewer(false);
}

// A mouse event in an 800 x 600 window, whose pixels are the scene's.
SDL_Event Mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
    }
    return e;
}

// The panel shown (at its place at the left, x from 8 to 338), the root
// turned by `rootAngle`, and the mouse scripted frame by frame; gives the
// bone picked.
int PickWithThePanel(float rootAngle, const std::vector<std::vector<SDL_Event>>& script) {
    SdlEngine engine;
    SetUpEngine(engine);
    ResetViewer(true);
    ShowGuiAsNeeded();
    if (!engine.System_Initiate()) {
        ADD_FAILURE() << engine.System_GetErrorMessage();
        return -2;
    }
    UseRig(BuiltInRig());
    g_skeleton.Init();
    g_skeleton.Angle(0) = rootAngle;
    g_skeleton.UpdateTransforms();
    g_script = script;
    g_frame = 0;
    engine.System_Start();
    engine.System_Shutdown();
    g_hge = nullptr;
    const int picked = g_viewer.selected;
    ResetViewer(false);
    return picked;
}

// Whether a press is the panel's is decided where the press is: leaving the
// panel and pressing on a bone in one frame picks the bone, and a press on a
// bone drawn under the panel does not.
TEST(ViewerSdlPanelTest, APressIsThePanelsOnlyWhereItLies) {
    // Frames for the panel to be laid out with the pointer over it, then
    // out to bone 0's line at (480, 300) and pressed there at once.
    EXPECT_EQ(PickWithThePanel(
                  0.0f, {{Mouse(SDL_MOUSEMOTION, 100, 300)},
                         {},
                         {},
                         {Mouse(SDL_MOUSEMOTION, 480, 300), Mouse(SDL_MOUSEBUTTONDOWN, 480, 300)},
                         {Mouse(SDL_MOUSEBUTTONUP, 480, 300)}}),
              0);
    // The root turned half round puts bone 1's joint at (300, 300), under
    // the panel: a press there is the panel's, one on bone 0 at (360, 300)
    // beside the panel is not.
    EXPECT_EQ(PickWithThePanel(kPi, {{Mouse(SDL_MOUSEMOTION, 300, 300)},
                                     {},
                                     {Mouse(SDL_MOUSEBUTTONDOWN, 300, 300)},
                                     {Mouse(SDL_MOUSEBUTTONUP, 300, 300)}}),
              -1);
    EXPECT_EQ(PickWithThePanel(
                  kPi, {{Mouse(SDL_MOUSEMOTION, 300, 300)},
                        {},
                        {Mouse(SDL_MOUSEMOTION, 360, 300), Mouse(SDL_MOUSEBUTTONDOWN, 360, 300)},
                        {Mouse(SDL_MOUSEBUTTONUP, 360, 300)}}),
              0);
}

INSTANTIATE_TEST_SUITE_P(Windows, ViewerSdlTest,
                         ::testing::Values(WindowCase{"as_made", 800, 600},
                                           WindowCase{"letterboxed_left_and_right", 1000, 600},
                                           WindowCase{"letterboxed_above_and_below", 800, 900},
                                           WindowCase{"scaled_twice", 1600, 1200}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                             return info.param.name;
                         });

}  // namespace
