#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tests/support/SdlKeys.h"
#include "viewer/engine/SdlEngine.h"

using namespace skm;

namespace {

// Windows virtual-key codes the engine must not confuse with the digits.
constexpr int kVkA = 0x41;
constexpr int kVkNumpad1 = 0x61;

constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kCyan = 0xFF00FFFF;

// Headless: the dummy video driver named explicitly, the software renderer.
class SdlEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
    }
    void TearDown() override { engine.System_Shutdown(); }

    void Initiate() {
        engine.System_SetState(HGE_TITLE, "Engine test");
        engine.System_SetState(HGE_WINDOWED, true);
        ASSERT_TRUE(engine.System_Initiate()) << engine.System_GetErrorMessage();
    }

    SdlEngine engine;
};

hgeQuad Square(float cx, float cy, float half, std::uint32_t colour) {
    hgeQuad quad{};
    const float corners[4][2] = {{cx - half, cy - half},
                                 {cx + half, cy - half},
                                 {cx + half, cy + half},
                                 {cx - half, cy + half}};
    for (int i = 0; i < 4; ++i) {
        quad.v[i] = {corners[i][0], corners[i][1], 0.5f, colour, 0, 0};
    }
    quad.blend = BLEND_DEFAULT;
    return quad;
}

// The frame as drawn so far, as ARGB words.
std::vector<std::uint32_t> ReadFrame(SDL_Renderer* renderer) {
    std::vector<std::uint32_t> pixels(SdlEngine::kWidth * SdlEngine::kHeight);
    EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                   SdlEngine::kWidth * 4),
              0)
        << SDL_GetError();
    return pixels;
}

TEST_F(SdlEngineTest, OpensAn800By600WindowWithTheTitleAndAVisiblePointer) {
    Initiate();
    ASSERT_NE(engine.Window(), nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(engine.Window()), "Engine test");
    int w = 0, h = 0;
    SDL_GetWindowSize(engine.Window(), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(SDL_GetWindowFlags(engine.Window()) & SDL_WINDOW_FULLSCREEN, 0u);
    SDL_RenderGetLogicalSize(engine.Renderer(), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "no sound was asked for";
}

TEST_F(SdlEngineTest, DrawsClearLineAndBlendedQuadsWhereTheyBelong) {
    Initiate();
    ASSERT_TRUE(engine.Gfx_BeginScene(0));
    engine.Gfx_Clear(0);
    engine.Gfx_RenderLine(100, 100, 300, 100, kWhite, 0.5f);
    const hgeQuad cyan = Square(400, 300, 5, kCyan);
    engine.Gfx_RenderQuad(&cyan);
    const hgeQuad halfRed = Square(600, 450, 10, 0x80FF0000);
    engine.Gfx_RenderQuad(&halfRed);
    const std::vector<std::uint32_t> frame = ReadFrame(engine.Renderer());
    engine.Gfx_EndScene();

    const auto at = [&](int x, int y) {
        return frame[static_cast<std::size_t>(y * 800 + x)] & 0xFFFFFFu;
    };
    struct Probe {
        int x, y;
        std::uint32_t rgb;
        const char* what;
    };
    const Probe probes[] = {
        {10, 10, 0x000000, "cleared background"},
        {200, 100, 0xFFFFFF, "middle of the line"},
        {100, 100, 0xFFFFFF, "start of the line"},
        {200, 102, 0x000000, "just below the line"},
        {400, 300, 0x00FFFF, "centre of the square"},
        {396, 296, 0x00FFFF, "inside the top-left corner"},
        {403, 303, 0x00FFFF, "inside the bottom-right corner"},
        {393, 300, 0x000000, "left of the square"},
        {407, 300, 0x000000, "right of the square"},
        {400, 308, 0x000000, "below the square"},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(at(p.x, p.y), p.rgb) << p.what << " at (" << p.x << ", " << p.y << ")";
    }
    // Half-transparent red over black blends to half red.
    const std::uint32_t blended = at(600, 450);
    EXPECT_NEAR(static_cast<int>(blended >> 16), 0x80, 2);
    EXPECT_EQ(blended & 0xFFFFu, 0u);
}

// Quads and triangles of one texture and blend mode go to SDL as one call;
// a line, another texture or another blend ends the run. The pixels are
// those of drawing each shape alone.
TEST_F(SdlEngineTest, ShapesAreBatchedByTextureAndBlendAndKeepTheirOrder) {
    Initiate();
    ASSERT_TRUE(engine.Gfx_BeginScene(0));
    engine.Gfx_Clear(0);
    const std::uint64_t start = engine.DrawCalls();
    for (int i = 0; i < 100; ++i) {
        const hgeQuad square = Square(20.0f + 7.0f * i, 40.0f, 2.5f, kCyan);
        engine.Gfx_RenderQuad(&square);
    }
    hgeTriple red{};
    red.v[0] = {100, 100, 0.5f, 0xFFFF0000, 0, 0};
    red.v[1] = {200, 100, 0.5f, 0xFFFF0000, 0, 0};
    red.v[2] = {100, 200, 0.5f, 0xFFFF0000, 0, 0};
    red.blend = BLEND_DEFAULT;
    engine.Gfx_RenderTriple(&red);
    EXPECT_EQ(engine.DrawCalls(), start) << "nothing drawn yet: one run";
    // Added green over the red triangle: a run of its own.
    hgeTriple green = red;
    for (hgeVertex& v : green.v) v.col = 0xFF00FF00;
    green.blend = BLEND_ALPHAADD;
    engine.Gfx_RenderTriple(&green);
    EXPECT_EQ(engine.DrawCalls(), start + 1) << "a new blend mode drew the run before";
    engine.Gfx_RenderLine(100, 300, 300, 300, kWhite, 0.5f);
    EXPECT_EQ(engine.DrawCalls(), start + 3) << "a line draws what is batched, then itself";
    const hgeQuad over = Square(150, 300, 5, kCyan);  // over the line: drawn after it
    engine.Gfx_RenderQuad(&over);
    // A mesh of two triangles over four shared corners joins the run; one
    // naming a corner it does not have draws nothing at all.
    const hgeVertex corners[4] = {{500, 400, 0.5f, kWhite, 0, 0},
                                  {560, 400, 0.5f, kWhite, 0, 0},
                                  {560, 460, 0.5f, kWhite, 0, 0},
                                  {500, 460, 0.5f, kWhite, 0, 0}};
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    engine.Gfx_RenderTriangles(corners, 4, indices, 6, 0, BLEND_DEFAULT);
    const int wrong[3] = {0, 1, 4};
    const hgeVertex elsewhere[4] = {{600, 500, 0.5f, kWhite, 0, 0},
                                    {660, 500, 0.5f, kWhite, 0, 0},
                                    {660, 560, 0.5f, kWhite, 0, 0},
                                    {600, 560, 0.5f, kWhite, 0, 0}};
    engine.Gfx_RenderTriangles(elsewhere, 4, wrong, 3, 0, BLEND_DEFAULT);
    const std::vector<std::uint32_t> frame = ReadFrame(engine.Renderer());
    EXPECT_EQ(engine.DrawCalls(), start + 4);
    engine.Gfx_EndScene();

    const auto at = [&](int x, int y) { return frame[static_cast<std::size_t>(y * 800 + x)]; };
    EXPECT_EQ(at(20, 40) & 0xFFFFFFu, 0x00FFFFu) << "the first square";
    EXPECT_EQ(at(713, 40) & 0xFFFFFFu, 0x00FFFFu) << "the hundredth square";
    EXPECT_EQ(at(130, 130) & 0xFFFFFFu, 0xFFFF00u) << "green added to red";
    EXPECT_EQ(at(150, 300) & 0xFFFFFFu, 0x00FFFFu) << "the square over the line";
    EXPECT_EQ(at(250, 300) & 0xFFFFFFu, 0xFFFFFFu) << "the line";
    EXPECT_EQ(at(530, 430) & 0xFFFFFFu, 0xFFFFFFu) << "the mesh";
    EXPECT_EQ(at(630, 530) & 0xFFFFFFu, 0u) << "nothing of the mesh with a wrong index";
}

// What a pose gone wrong hands the engine: a line to far off is cut to its
// part in view (SDL would hold a point for every pixel of the rest of it),
// one to a NaN or an infinity is left out, as is a shape with such a corner;
// the rest is drawn as ever.
TEST_F(SdlEngineTest, FarAndNonFiniteCoordinatesNeverReachTheRenderer) {
    Initiate();
    ASSERT_TRUE(engine.Gfx_BeginScene(0));
    engine.Gfx_Clear(0);
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Line {
        float x1, y1, x2, y2;
    };
    const Line lines[] = {
        {100, 100, 1e11f, 100},        // far to the right: drawn in view
        {400, 300, 1e11f, -1e11f},     // far up the diagonal
        {-3e38f, 500, 3e38f, 500},     // across, both ends far
        {100, 200, nan, 200},          // to a NaN: left out
        {100, 250, inf, 250},          // to an infinity
        {-inf, 280, 700, 280},         // from one
        {1e11f, 1e11f, 2e11f, 2e11f},  // nowhere near the screen
    };
    for (const Line& l : lines) engine.Gfx_RenderLine(l.x1, l.y1, l.x2, l.y2, kWhite, 0.5f);
    hgeQuad lost = Square(600, 400, 10, kCyan);
    lost.v[2].x = nan;
    engine.Gfx_RenderQuad(&lost);
    hgeQuad far = Square(650, 400, 10, kCyan);
    far.v[1].y = -1e30f;
    engine.Gfx_RenderQuad(&far);
    const hgeQuad kept = Square(700, 400, 10, kCyan);
    engine.Gfx_RenderQuad(&kept);
    const std::vector<std::uint32_t> frame = ReadFrame(engine.Renderer());
    engine.Gfx_EndScene();

    const auto at = [&](int x, int y) {
        return frame[static_cast<std::size_t>(y * 800 + x)] & 0xFFFFFFu;
    };
    EXPECT_EQ(at(100, 100), 0xFFFFFFu) << "the far line's start";
    EXPECT_EQ(at(799, 100), 0xFFFFFFu) << "the far line at the screen's edge";
    EXPECT_EQ(at(500, 200), 0xFFFFFFu) << "the diagonal";
    EXPECT_EQ(at(0, 500), 0xFFFFFFu) << "the line across, at the left";
    EXPECT_EQ(at(799, 500), 0xFFFFFFu) << "the line across, at the right";
    for (const int y : {200, 250, 280}) {
        for (const int x : {100, 150, 400, 699}) {
            EXPECT_EQ(at(x, y), 0u) << "a line to or from no number, at (" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(at(600, 400), 0u) << "the square with a NaN corner";
    EXPECT_EQ(at(650, 395), 0u) << "the square with a far corner";
    EXPECT_EQ(at(700, 400), 0x00FFFFu) << "the square after them";
}

// A frame of more shapes than a batch holds is drawn a full batch at a
// time, every shape in its place: the batch's room stays a batch's.
TEST_F(SdlEngineTest, AFrameOfMoreShapesThanABatchHoldsIsDrawnABatchAtATime) {
    Initiate();
    ASSERT_TRUE(engine.Gfx_BeginScene(0));
    engine.Gfx_Clear(0);
    const std::uint64_t start = engine.DrawCalls();
    constexpr int kQuads = SdlEngine::kBatchCorners / 4 * 2 + 10;  // two full batches and some
    for (int i = 0; i < kQuads; ++i) {
        // The last in the bottom right corner, the others over the top left.
        const bool last = i == kQuads - 1;
        const hgeQuad square = Square(last ? 700.0f : 20.0f + static_cast<float>(i % 50),
                                      last ? 500.0f : 40.0f, 2.5f, kCyan);
        engine.Gfx_RenderQuad(&square);
    }
    EXPECT_EQ(engine.DrawCalls(), start + 2) << "each full batch drawn as the next began";
    const std::vector<std::uint32_t> frame = ReadFrame(engine.Renderer());
    EXPECT_EQ(engine.DrawCalls(), start + 3);
    engine.Gfx_EndScene();
    const auto at = [&](int x, int y) { return frame[static_cast<std::size_t>(y * 800 + x)]; };
    EXPECT_EQ(at(20, 40) & 0xFFFFFFu, 0x00FFFFu) << "the first square";
    EXPECT_EQ(at(700, 500) & 0xFFFFFFu, 0x00FFFFu) << "the last square";
}

// A texture made, filled through its lock and drawn on a triangle: its
// texels multiplied by the corners' colour; freed, it draws as none.
TEST_F(SdlEngineTest, TexturesAreMadeFilledDrawnTintedAndFreed) {
    EXPECT_EQ(engine.Texture_Create(4, 4), 0u) << "no texture before the engine is initiated";
    Initiate();
    EXPECT_EQ(engine.Texture_Create(0, 4), 0u);
    EXPECT_NE(std::string(engine.System_GetErrorMessage()).find("0 x 4"), std::string::npos);
    const HTEXTURE texture = engine.Texture_Create(2, 1);
    ASSERT_NE(texture, 0u) << engine.System_GetErrorMessage();
    EXPECT_EQ(engine.Texture_GetWidth(texture), 2);
    EXPECT_EQ(engine.Texture_GetHeight(texture), 1);
    std::uint32_t* pixels = engine.Texture_Lock(texture);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0], 0u) << "made transparent black";
    pixels[0] = 0xFFFF0000;  // red on the left
    pixels[1] = 0xFF0000FF;  // blue on the right
    engine.Texture_Unlock(texture);
    EXPECT_EQ(engine.Texture_Lock(texture)[1], 0xFF0000FFu) << "the pixels are kept";
    engine.Texture_Unlock(texture);

    ASSERT_TRUE(engine.Gfx_BeginScene(0));
    engine.Gfx_Clear(0);
    // A square over the whole texture, white on the left half of the
    // screen's square, half-grey on the right.
    const auto quadOf = [&](HTEXTURE tex, std::uint32_t colour, float left) {
        hgeQuad q = Square(left + 50, 100, 50, colour);
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) {
            q.v[i].tx = uv[i][0];
            q.v[i].ty = uv[i][1];
        }
        q.tex = tex;
        return q;
    };
    const hgeQuad plain = quadOf(texture, kWhite, 100);
    const hgeQuad tinted = quadOf(texture, 0xFF808080, 300);
    engine.Gfx_RenderQuad(&plain);
    engine.Gfx_RenderQuad(&tinted);
    std::vector<std::uint32_t> frame = ReadFrame(engine.Renderer());
    engine.Gfx_EndScene();
    const auto at = [&](int x, int y) { return frame[static_cast<std::size_t>(y * 800 + x)]; };
    EXPECT_EQ(at(120, 100) & 0xFFFFFFu, 0xFF0000u) << "the texture's left texel";
    EXPECT_EQ(at(180, 100) & 0xFFFFFFu, 0x0000FFu) << "its right texel";
    EXPECT_NEAR(static_cast<int>((at(320, 100) >> 16) & 0xFF), 0x80, 2) << "tinted half";

    engine.Texture_Free(texture);
    EXPECT_EQ(engine.Texture_GetWidth(texture), 0);
    EXPECT_EQ(engine.Texture_Lock(texture), nullptr);
    ASSERT_TRUE(engine.Gfx_BeginScene(0));
    engine.Gfx_Clear(0);
    const hgeQuad gone = quadOf(texture, kWhite, 100);
    engine.Gfx_RenderQuad(&gone);
    frame = ReadFrame(engine.Renderer());
    engine.Gfx_EndScene();
    EXPECT_EQ(frame[100 * 800 + 120] & 0xFFFFFFu, 0xFFFFFFu) << "a freed texture draws as none";
    EXPECT_EQ(engine.Texture_Create(3, 3), texture) << "its handle is used again";
}

// The scene's size for a picture: the window and its logical size follow.
TEST_F(SdlEngineTest, TheSceneTakesTheSizeSet) {
    engine.System_SetState(HGE_SCREENWIDTH, 320);
    engine.System_SetState(HGE_SCREENHEIGHT, 200);
    EXPECT_EQ(engine.System_GetState(HGE_SCREENWIDTH), 320);
    Initiate();
    int w = 0, h = 0;
    SDL_RenderGetLogicalSize(engine.Renderer(), &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
}

// Bone names are shown in the panel's font: letters far past Latin-1 have
// glyphs of their own, not ImGui's '?'.
TEST_F(SdlEngineTest, ThePanelsFontHasLettersBeyondLatin1) {
    engine.Gui_SetCallbacks(nullptr, [] { return true; });
    Initiate();
    engine.Gui_SetShown(true);
    ASSERT_TRUE(engine.Gfx_BeginScene(0));
    engine.Gfx_EndScene();  // the first GUI frame bakes the font
    const ImFont* font = ImGui::GetFont();
    for (const ImWchar letter : {ImWchar{0x00E9}, ImWchar{0x0416}, ImWchar{0x03C9}, ImWchar{0x0531},
                                 ImWchar{0x1EA1}, ImWchar{0x2192}}) {
        EXPECT_NE(font->FindGlyphNoFallback(letter), nullptr) << "U+" << std::hex << letter;
    }
}

TEST_F(SdlEngineTest, ClearFillsWithTheGivenColour) {
    Initiate();
    engine.Gfx_BeginScene(0);
    engine.Gfx_Clear(0xFF123456);
    const std::vector<std::uint32_t> frame = ReadFrame(engine.Renderer());
    engine.Gfx_EndScene();
    EXPECT_EQ(frame.front(), 0xFF123456u);
    EXPECT_EQ(frame.back(), 0xFF123456u);
}

// The key loop: before each frame, the events of that frame's row are
// queued; the frame callback then reads every code of interest.
struct KeyFrame {
    const char* what;
    std::vector<SDL_Event> events;
    std::set<int> down;
};

SDL_Event Down(SDL_Scancode s) { return KeyEvent(SDL_KEYDOWN, s); }
SDL_Event Up(SDL_Scancode s) { return KeyEvent(SDL_KEYUP, s); }
SDL_Event WindowEvent(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<Uint8>(id);
    return e;
}

std::vector<KeyFrame> g_script;
std::size_t g_frame = 0;
SdlEngine* g_engine = nullptr;
std::vector<std::set<int>> g_seen;
int g_renders = 0;

void QueueEventsOf(std::size_t frame) {
    if (frame >= g_script.size()) return;
    for (SDL_Event e : g_script[frame].events) SDL_PushEvent(&e);
}

bool ScriptedFrame() {
    const int codes[] = {HGEK_ESCAPE, HGEK_1, HGEK_2, HGEK_3, HGEK_4,    HGEK_5,
                         HGEK_6,      HGEK_7, HGEK_8, kVkA,   kVkNumpad1};
    std::set<int> down;
    for (int code : codes) {
        if (g_engine->Input_GetKeyState(code)) down.insert(code);
    }
    g_seen.push_back(down);
    QueueEventsOf(++g_frame);
    return g_frame >= g_script.size();
}

bool CountRender() {
    ++g_renders;
    return true;
}

class SdlEngineLoopTest : public SdlEngineTest {
protected:
    void Run(std::vector<KeyFrame> script) {
        g_script = std::move(script);
        g_frame = 0;
        g_engine = &engine;
        g_seen.clear();
        g_renders = 0;
        engine.System_SetState(HGE_FRAMEFUNC, ScriptedFrame);
        engine.System_SetState(HGE_RENDERFUNC, CountRender);
        engine.System_SetState(HGE_UNPACED, true);
        Initiate();
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // the window's own start-up events
        QueueEventsOf(0);
        EXPECT_TRUE(engine.System_Start());
    }
};

TEST_F(SdlEngineLoopTest, KeysArePhysicalStatesAndTapsAreNotLost) {
    const std::vector<KeyFrame> script = {
        {"digit 1 pressed", {Down(SDL_SCANCODE_1)}, {HGEK_1}},
        {"digit 1 still held", {}, {HGEK_1}},
        {"digit 1 released", {Up(SDL_SCANCODE_1)}, {}},
        {"keypad 1 and 5 are other keys", {Down(SDL_SCANCODE_KP_1), Down(SDL_SCANCODE_KP_5)}, {}},
        {"escape tapped between frames",
         {Up(SDL_SCANCODE_KP_1), Up(SDL_SCANCODE_KP_5), Down(SDL_SCANCODE_ESCAPE),
          Up(SDL_SCANCODE_ESCAPE)},
         {HGEK_ESCAPE}},
        {"the tap is over", {}, {}},
        {"every digit held, and a letter",
         {Down(SDL_SCANCODE_1), Down(SDL_SCANCODE_2), Down(SDL_SCANCODE_3), Down(SDL_SCANCODE_4),
          Down(SDL_SCANCODE_5), Down(SDL_SCANCODE_6), Down(SDL_SCANCODE_7), Down(SDL_SCANCODE_8),
          Down(SDL_SCANCODE_A)},
         {HGEK_1, HGEK_2, HGEK_3, HGEK_4, HGEK_5, HGEK_6, HGEK_7, HGEK_8}},
        {"focus lost while held", {WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)}, {}},
        {"still released after focus returns", {WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)}, {}},
        {"digit 3 pressed", {Down(SDL_SCANCODE_3)}, {HGEK_3}},
        {"hidden while held, a press while hidden, shown again",
         {WindowEvent(SDL_WINDOWEVENT_HIDDEN), Down(SDL_SCANCODE_4),
          WindowEvent(SDL_WINDOWEVENT_SHOWN)},
         {}},
        {"minimized, a press while minimized, restored",
         {WindowEvent(SDL_WINDOWEVENT_MINIMIZED), Down(SDL_SCANCODE_6),
          WindowEvent(SDL_WINDOWEVENT_RESTORED)},
         {}},
        {"a press once it can be seen acts", {Down(SDL_SCANCODE_7)}, {HGEK_7}},
    };
    Run(script);
    ASSERT_EQ(g_seen.size(), script.size());
    for (std::size_t i = 0; i < script.size(); ++i) {
        EXPECT_EQ(g_seen[i], script[i].down) << "frame " << i << ": " << script[i].what;
    }
    EXPECT_EQ(g_renders, static_cast<int>(script.size()) - 1)
        << "render follows every frame that did not end the loop";
}

TEST_F(SdlEngineLoopTest, ClosingTheWindowEndsTheLoopLikeEscape) {
    for (SDL_Event close : {SDL_Event{SDL_QUIT}, WindowEvent(SDL_WINDOWEVENT_CLOSE)}) {
        SCOPED_TRACE(close.type == SDL_QUIT ? "quit" : "window close");
        Run({{"", {}, {}}, {"", {close}, {}}, {"", {}, {}}, {"", {}, {}}});
        EXPECT_EQ(g_seen.size(), 1u) << "no frame runs once the close is seen";
        engine.System_Shutdown();
    }
}

// A close callback decides: false keeps the loop going (an editor asking
// first), true ends it as without one.
bool g_letClose = false;
int g_closeAsked = 0;
bool AskedToClose() {
    ++g_closeAsked;
    return g_letClose;
}

TEST_F(SdlEngineLoopTest, AClosingCallbackDecidesWhetherClosingEndsTheLoop) {
    for (const bool let : {false, true}) {
        for (SDL_Event close : {SDL_Event{SDL_QUIT}, WindowEvent(SDL_WINDOWEVENT_CLOSE)}) {
            SCOPED_TRACE(std::string(let ? "let close, " : "kept open, ") +
                         (close.type == SDL_QUIT ? "quit" : "window close"));
            g_letClose = let;
            g_closeAsked = 0;
            engine.System_SetState(HGE_EXITFUNC, AskedToClose);
            Run({{"", {}, {}}, {"", {close}, {}}, {"", {}, {}}, {"", {}, {}}});
            EXPECT_EQ(g_closeAsked, 1);
            EXPECT_EQ(g_seen.size(), let ? 1u : 4u);
            engine.System_Shutdown();
        }
    }
}

// Files dropped on the window: one a frame, in the order they came, each
// until the next frame.
std::vector<std::string> g_dropsSeen;
bool RecordDrops() {
    const char* file = g_engine->Input_GetDroppedFile();
    g_dropsSeen.emplace_back(file != nullptr ? file : "(none)");
    QueueEventsOf(++g_frame);
    return g_frame >= g_script.size();
}

SDL_Event Dropped(const char* file) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(file);  // the engine frees it, as SDL's own
    return e;
}

TEST_F(SdlEngineLoopTest, DroppedFilesAreHandedOnOneAFrameInTheirOrder) {
    g_script = {{"", {}, {}},
                {"", {Dropped("/a/one.png"), Dropped("/b/two.png")}, {}},
                {"", {}, {}},
                {"", {}, {}}};
    g_frame = 0;
    g_engine = &engine;
    g_dropsSeen.clear();
    engine.System_SetState(HGE_FRAMEFUNC, RecordDrops);
    engine.System_SetState(HGE_UNPACED, true);
    Initiate();
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    QueueEventsOf(0);
    EXPECT_TRUE(engine.System_Start());
    EXPECT_EQ(g_dropsSeen,
              (std::vector<std::string>{"(none)", "/a/one.png", "/b/two.png", "(none)"}));
}

// Ctrl+Z pressed and let go between two frames: the frame sees Z go down
// and Ctrl held with it (and so for Shift and Alt).
struct ChordSeen {
    bool zDown, ctrl, shift, alt;
};
std::vector<ChordSeen> g_chords;
bool RecordChords() {
    g_chords.push_back({g_engine->Input_KeyDown(HGEK_Z), g_engine->Input_GetKeyState(HGEK_CTRL),
                        g_engine->Input_GetKeyState(HGEK_SHIFT),
                        g_engine->Input_GetKeyState(HGEK_ALT)});
    QueueEventsOf(++g_frame);
    return g_frame >= g_script.size();
}

SDL_Event WithMods(SDL_Event e, Uint16 mods) {
    e.key.keysym.mod = mods;
    return e;
}

TEST_F(SdlEngineLoopTest, AChordTappedBetweenFramesKeepsItsModifiers) {
    g_script = {
        {"", {}, {}},
        {"ctrl+z",
         {WithMods(Down(SDL_SCANCODE_LCTRL), KMOD_LCTRL),
          WithMods(Down(SDL_SCANCODE_Z), KMOD_LCTRL), Up(SDL_SCANCODE_Z), Up(SDL_SCANCODE_LCTRL)},
         {}},
        {"ctrl+shift+z",
         {WithMods(Down(SDL_SCANCODE_Z), KMOD_LCTRL | KMOD_LSHIFT), Up(SDL_SCANCODE_Z)},
         {}},
        {"z alone", {Down(SDL_SCANCODE_Z), Up(SDL_SCANCODE_Z)}, {}},
        {"alt+z",
         {WithMods(Down(SDL_SCANCODE_LALT), KMOD_LALT), WithMods(Down(SDL_SCANCODE_Z), KMOD_LALT),
          Up(SDL_SCANCODE_Z), Up(SDL_SCANCODE_LALT)},
         {}},
    };
    g_frame = 0;
    g_engine = &engine;
    g_chords.clear();
    engine.System_SetState(HGE_FRAMEFUNC, RecordChords);
    engine.System_SetState(HGE_UNPACED, true);
    Initiate();
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    QueueEventsOf(0);
    EXPECT_TRUE(engine.System_Start());
    ASSERT_EQ(g_chords.size(), 5u);
    const ChordSeen expected[] = {{false, false, false, false},
                                  {true, true, false, false},
                                  {true, true, true, false},
                                  {true, false, false, false},
                                  {true, false, false, true}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(g_script[i].what);
        EXPECT_EQ(g_chords[i].zDown, expected[i].zDown);
        EXPECT_EQ(g_chords[i].ctrl, expected[i].ctrl);
        EXPECT_EQ(g_chords[i].shift, expected[i].shift);
        EXPECT_EQ(g_chords[i].alt, expected[i].alt);
    }
}

bool EndAfterThirtyFrames() { return ++g_frame >= 30; }

// The mouse and the keys that act once per press, through the same loop.
struct MouseSeen {
    float x, y;
    bool held, wentDown, f1WentDown, f1Held;
};
std::vector<MouseSeen> g_mouseSeen;
std::vector<std::vector<SDL_Event>> g_mouseScript;

void QueueMouseEventsOf(std::size_t frame) {
    if (frame >= g_mouseScript.size()) return;
    for (SDL_Event e : g_mouseScript[frame]) SDL_PushEvent(&e);
}

bool MouseFrame() {
    MouseSeen seen{};
    g_engine->Input_GetMousePos(&seen.x, &seen.y);
    seen.held = g_engine->Input_GetKeyState(HGEK_LBUTTON);
    seen.wentDown = g_engine->Input_KeyDown(HGEK_LBUTTON);
    seen.f1WentDown = g_engine->Input_KeyDown(HGEK_F1);
    seen.f1Held = g_engine->Input_GetKeyState(HGEK_F1);
    g_mouseSeen.push_back(seen);
    QueueMouseEventsOf(g_mouseSeen.size());
    return g_mouseSeen.size() >= g_mouseScript.size();
}

// Window pixels go through the renderer's logical 800 x 600 mapping: in a
// 1000 x 600 window the picture is letterboxed 100 pixels from the left, so
// window x 600 is scene x 500.
TEST_F(SdlEngineTest, MouseIsInSceneCoordinatesAndPressesAreEventsOnce) {
    g_engine = &engine;
    engine.System_SetState(HGE_FRAMEFUNC, MouseFrame);
    engine.System_SetState(HGE_UNPACED, true);
    Initiate();
    SDL_SetWindowSize(engine.Window(), 1000, 600);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event resized = WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED);
    resized.window.windowID = SDL_GetWindowID(engine.Window());
    resized.window.data1 = 1000;
    resized.window.data2 = 600;
    SDL_PushEvent(&resized);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    const auto motion = [&](int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(engine.Window());
        e.motion.x = x;
        e.motion.y = y;
        return e;
    };
    const auto button = [&](Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(engine.Window());
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        return e;
    };
    SDL_Event f1Repeat = Down(SDL_SCANCODE_F1);
    f1Repeat.key.repeat = 1;
    g_mouseScript = {
        {motion(600, 300)},
        {button(SDL_MOUSEBUTTONDOWN, 100, 0), motion(700, 100)},
        {},
        {motion(1100, 600)},
        {button(SDL_MOUSEBUTTONUP, 1100, 600), button(SDL_MOUSEBUTTONDOWN, 200, 200)},
        {button(SDL_MOUSEBUTTONUP, 200, 200), Down(SDL_SCANCODE_F1)},
        {f1Repeat},
    };
    g_mouseSeen.clear();
    QueueMouseEventsOf(0);
    ASSERT_TRUE(engine.System_Start());
    ASSERT_EQ(g_mouseSeen.size(), g_mouseScript.size());
    const MouseSeen expected[] = {
        {500, 300, false, false, false, false},  // moved: the scene's middle-right
        // Pressed at the picture's corner: the move after the press counts
        // from the next frame, so that this one sees where the press was.
        {0, 0, true, true, false, false},
        {600, 100, true, false, false, false},  // the move
        // Still held, moved onto the right-hand bar: past the picture's edge.
        {1000, 600, true, false, false, false},
        // Released there, and pressed again elsewhere in the same frame:
        // the frame keeps the first place, and sees the new press.
        {1000, 600, true, true, false, false},
        {100, 200, false, false, true, true},   // released; F1 pressed
        {100, 200, false, false, false, true},  // F1's key repeat is no new press
    };
    for (std::size_t i = 0; i < g_mouseSeen.size(); ++i) {
        const MouseSeen& s = g_mouseSeen[i];
        const MouseSeen& e = expected[i];
        EXPECT_EQ(s.x, e.x) << "frame " << i;
        EXPECT_EQ(s.y, e.y) << "frame " << i;
        EXPECT_EQ(s.held, e.held) << "frame " << i;
        EXPECT_EQ(s.wentDown, e.wentDown) << "frame " << i;
        EXPECT_EQ(s.f1WentDown, e.f1WentDown) << "frame " << i;
        EXPECT_EQ(s.f1Held, e.f1Held) << "frame " << i;
    }
}

TEST_F(SdlEngineTest, PacedLoopRunsNoFasterThanTheDisplayAndSleeps) {
    g_frame = 0;
    engine.System_SetState(HGE_FRAMEFUNC, EndAfterThirtyFrames);
    Initiate();
    const auto wallStart = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    engine.System_Start();
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // The dummy display reports no refresh rate, so the cap is 60 a second:
    // 29 waits of 1/60 s at the least.
    EXPECT_GE(wall, 29.0 / 60.0 * 0.95);
    EXPECT_LT(cpu, 0.5 * wall) << "the loop must sleep, not spin";
}

TEST(SdlEngineNoDisplayTest, InitiationFailsWithAReasonAndShutdownIsHarmless) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    SdlEngine engine;
    engine.System_SetState(HGE_WINDOWED, true);
    EXPECT_FALSE(engine.System_Initiate());
    const std::string message = engine.System_GetErrorMessage();
    EXPECT_EQ(message.rfind("No display found", 0), 0u) << message;
    EXPECT_NE(message.find("X11"), std::string::npos) << message;
    EXPECT_EQ(engine.Window(), nullptr);
    EXPECT_FALSE(engine.System_Start()) << "no loop without a window";
    engine.System_Shutdown();
    engine.System_Shutdown();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u) << "SDL is left fully shut down";
}

TEST(SdlEngineLifecycleTest, CreateChecksTheVersionAndShutdownNeedsNoInitiation) {
    EXPECT_EQ(hgeCreate(0x170), nullptr);
    HGE* engine = hgeCreate(HGE_VERSION);
    ASSERT_NE(engine, nullptr);
    engine->System_Shutdown();
    engine->System_Shutdown();
    engine->Release();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

}  // namespace
