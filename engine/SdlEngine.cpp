#include "engine/SdlEngine.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultRefreshRate = 60;

// Drivers that draw nowhere a person can see.
bool IsHeadlessDriver(const char* driver) {
    return driver != nullptr &&
           (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// SDL falls back to an invisible driver when no display is reachable; that is
// honoured only when asked for by name.
bool HeadlessDriverRequested(const char* driver) {
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    return requested != nullptr && SDL_strcasecmp(requested, driver) == 0;
}

SDL_Color ToSdlColour(std::uint32_t argb) {
    return {static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8), static_cast<Uint8>(argb),
            static_cast<Uint8>(argb >> 24)};
}

void SetDrawColour(SDL_Renderer* renderer, std::uint32_t argb) {
    const SDL_Color c = ToSdlColour(argb);
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
}

}  // namespace

HGE* hgeCreate(int version) {
    if (version != HGE_VERSION) return nullptr;
    return new SdlEngine;
}

SdlEngine::~SdlEngine() { System_Shutdown(); }

void SdlEngine::Release() { delete this; }

void SdlEngine::System_SetState(hgeBoolState state, bool value) {
    switch (state) {
        case HGE_WINDOWED:
            windowed_ = value;
            break;
        case HGE_HIDEMOUSE:
            hideMouse_ = value;
            break;
        case HGE_UNPACED:
            unpaced_ = value;
            break;
        case HGE_USESOUND:    // no sound, so nothing to set up either way
        case HGE_SHOWSPLASH:  // no splash screen either way
            break;
    }
}

void SdlEngine::System_SetState(hgeFuncState state, hgeCallback value) {
    switch (state) {
        case HGE_FRAMEFUNC:
            frameFunc_ = value;
            break;
        case HGE_RENDERFUNC:
            renderFunc_ = value;
            break;
    }
}

void SdlEngine::System_SetState(hgeStringState state, const char* value) {
    if (state == HGE_TITLE) title_ = value != nullptr ? value : "";
}

const char* SdlEngine::System_GetErrorMessage() { return error_.c_str(); }

bool SdlEngine::Fail(const std::string& reason) {
    error_ = reason;
    System_Shutdown();
    return false;
}

bool SdlEngine::System_Initiate() {
    if (renderer_ != nullptr) return true;
    error_.clear();

    // SDL asks X11 compositors to leave its windows alone, which makes some
    // desktops flicker around an ordinary window.
    if (windowed_) SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return Fail(std::string("No display found: ") + SDL_GetError());
    }
    videoUp_ = true;

    const char* driver = SDL_GetCurrentVideoDriver();
    if (IsHeadlessDriver(driver) && !HeadlessDriverRequested(driver)) {
        // Ask the X11 driver itself, for its own words on what is missing.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoUp_ = false;
        std::string reason = "neither an X11 nor a Wayland display can be reached";
        if (SDL_VideoInit("x11") != 0) {
            reason += std::string(" (") + SDL_GetError() + ")";
        } else {
            SDL_VideoQuit();
        }
        SDL_Quit();
        return Fail("No display found: " + reason + ". Is DISPLAY or WAYLAND_DISPLAY set?");
    }

    // The software renderer on an invisible driver would otherwise keep the
    // window's pixels in an accelerated texture (on a software GL, several
    // times slower); the driver's own framebuffer is all it needs.
    if (IsHeadlessDriver(driver)) {
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    }

    const Uint32 flags =
        SDL_WINDOW_ALLOW_HIGHDPI | (windowed_ ? 0u : Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP});
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kWidth, kHeight, flags);
    if (window_ == nullptr) {
        return Fail(std::string("Cannot open the window: ") + SDL_GetError());
    }

    // No flags: the dummy and offscreen drivers have only the software
    // renderer, and asking for acceleration would rule it out.
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
        return Fail(std::string("Cannot create a renderer: ") + SDL_GetError());
    }
    // Draw in 800 x 600 coordinates whatever the window's pixel size, so a
    // scaled (HiDPI) display shows the same picture.
    SDL_RenderSetLogicalSize(renderer_, kWidth, kHeight);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    if (!unpaced_) SDL_RenderSetVSync(renderer_, 1);  // where offered; pacing does not rely on it

    SDL_ShowCursor(hideMouse_ ? SDL_DISABLE : SDL_ENABLE);

    SDL_DisplayMode mode;
    int refresh = kDefaultRefreshRate;
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
        mode.refresh_rate > 0) {
        refresh = mode.refresh_rate;
    }
    framePeriod_ = SDL_GetPerformanceFrequency() / static_cast<std::uint64_t>(refresh);

    ReleaseAllKeys();
    return true;
}

void SdlEngine::System_Shutdown() {
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (videoUp_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoUp_ = false;
        SDL_Quit();
    }
}

bool SdlEngine::System_Start() {
    if (renderer_ == nullptr) {
        error_ = "System_Start: the engine is not initiated";
        return false;
    }
    if (frameFunc_ == nullptr) {
        error_ = "System_Start: no frame function is set";
        return false;
    }

    std::uint64_t deadline = SDL_GetPerformanceCounter();
    for (;;) {
        if (!HandleEvents()) break;
        if (frameFunc_()) break;
        if (renderFunc_ != nullptr) renderFunc_();
        if (!unpaced_) WaitForNextFrame(deadline);
    }
    return true;
}

bool SdlEngine::HandleEvents() {
    pressed_.fill(false);
    bool keepGoing = true;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:  // last window closed, or SIGINT / SIGTERM
                keepGoing = false;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) keepGoing = false;
                // A key held while focus moves away never sees its release.
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ReleaseAllKeys();
                break;
            case SDL_KEYDOWN:
                SetKey(event.key.keysym.scancode, true);
                break;
            case SDL_KEYUP:
                SetKey(event.key.keysym.scancode, false);
                break;
            default:
                break;
        }
    }
    return keepGoing;
}

void SdlEngine::SetKey(SDL_Scancode scancode, bool down) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (kKeys[i].scancode != scancode) continue;
        held_[i] = down;
        if (down) pressed_[i] = true;
    }
}

void SdlEngine::ReleaseAllKeys() {
    held_.fill(false);
    pressed_.fill(false);
}

bool SdlEngine::Input_GetKeyState(int key) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (kKeys[i].code == key) return held_[i] || pressed_[i];
    }
    return false;
}

// Caps the loop at the display's refresh rate. Presentation may already have
// waited for the display; some drivers claim to and return at once, so the
// timer holds in every case. Sleeping, not spinning.
void SdlEngine::WaitForNextFrame(std::uint64_t& deadline) const {
    deadline += framePeriod_;
    const std::uint64_t now = SDL_GetPerformanceCounter();
    if (now >= deadline) {
        // Late: start counting afresh rather than rushing to catch up.
        if (now - deadline > framePeriod_) deadline = now;
        return;
    }
    const std::uint64_t ms = (deadline - now) * 1000 / SDL_GetPerformanceFrequency();
    if (ms > 0) SDL_Delay(static_cast<Uint32>(ms));
}

bool SdlEngine::Gfx_BeginScene(HTARGET target) {
    // There are no render targets but the window.
    return renderer_ != nullptr && target == 0;
}

void SdlEngine::Gfx_EndScene() { SDL_RenderPresent(renderer_); }

void SdlEngine::Gfx_Clear(std::uint32_t colour) {
    SetDrawColour(renderer_, colour);
    SDL_RenderClear(renderer_);
}

void SdlEngine::Gfx_RenderLine(float x1, float y1, float x2, float y2, std::uint32_t colour,
                               float /*z: a 2D renderer draws in call order*/) {
    SetDrawColour(renderer_, colour);
    SDL_RenderDrawLineF(renderer_, x1, y1, x2, y2);
}

void SdlEngine::Gfx_RenderQuad(const hgeQuad* quad) {
    // Two triangles over the four corners, each corner with its own colour.
    // There are no textures, so the texture handle and coordinates are not
    // used; with no texture SDL blends by the renderer's draw blend mode,
    // which is alpha blending.
    SDL_Vertex corners[4];
    for (int i = 0; i < 4; ++i) {
        const hgeVertex& v = quad->v[i];
        corners[i] = {{v.x, v.y}, ToSdlColour(v.col), {v.tx, v.ty}};
    }
    static constexpr int kIndices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, nullptr, corners, 4, kIndices, 6);
}
