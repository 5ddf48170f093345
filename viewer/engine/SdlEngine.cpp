#include "viewer/engine/SdlEngine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "viewer/engine/DisplayProbe.h"
#include "viewer/engine/ScreenClip.h"
#include "viewer/engine/StopSignals.h"
#include "viewer/engine/VideoDrivers.h"
#include "viewer/record/PngFile.h"

namespace skm {

namespace {

constexpr int kDefaultRefreshRate = 60;
// How long a display may take to answer the connection and make a renderer.
constexpr int kDisplayTimeoutMs = 10'000;
// How long one wait for events lasts while the window cannot be seen.
constexpr int kPausedWaitMs = 100;

SDL_Color ToSdlColour(std::uint32_t argb) {
    return {static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8), static_cast<Uint8>(argb),
            static_cast<Uint8>(argb >> 24)};
}

void SetDrawColour(SDL_Renderer* renderer, std::uint32_t argb) {
    const SDL_Color c = ToSdlColour(argb);
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
}

SDL_Vertex ToSdlVertex(const hgeVertex& v) {
    return {{v.x, v.y}, ToSdlColour(v.col), {v.tx, v.ty}};
}

SDL_BlendMode ToSdlBlend(int blend) {
    return blend == BLEND_ALPHAADD ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
}

// The mouse buttons the engine tells apart, by their place in its arrays.
int ButtonSlot(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return -1;
    }
}

int ButtonSlotOfKey(int key) {
    switch (key) {
        case HGEK_LBUTTON:
            return 0;
        case HGEK_RBUTTON:
            return 1;
        case HGEK_MBUTTON:
            return 2;
        default:
            return -1;
    }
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
        case HGE_EXITFUNC:
            exitFunc_ = value;
            break;
    }
}

void SdlEngine::System_SetState(hgeStringState state, const char* value) {
    switch (state) {
        case HGE_TITLE:
            title_ = value != nullptr ? value : "";
            break;
        case HGE_PICTUREFILE:
            pictureFile_ = value != nullptr ? value : "";
            break;
        case HGE_RECORDFILE:
            recordFile_ = value != nullptr ? value : "";
            break;
    }
}

void SdlEngine::System_SetState(hgeIntState state, int value) {
    switch (state) {
        case HGE_RECORDFPS:
            recordFps_ = value > 0 ? value : 30;
            break;
        case HGE_SCREENWIDTH:
            width_ = std::clamp(value, 1, kMaxSide);
            break;
        case HGE_SCREENHEIGHT:
            height_ = std::clamp(value, 1, kMaxSide);
            break;
        case HGE_RECORDAS:
            recordAs_ = value;
            break;
        case HGE_RECORDFRAMES:
            recordFrames_ = std::max(value, 0);
            break;
    }
}

int SdlEngine::System_GetState(hgeIntState state) {
    switch (state) {
        case HGE_RECORDFPS:
            return recordFps_;
        case HGE_SCREENWIDTH:
            return width_;
        case HGE_SCREENHEIGHT:
            return height_;
        case HGE_RECORDAS:
            return recordAs_;
        case HGE_RECORDFRAMES:
            return recordFrames_;
    }
    return 0;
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
    // Ctrl+C and SIGTERM are the program's to handle (StopSignals.h).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");

    // SDL asks X11 compositors to leave its windows alone, which makes some
    // desktops flicker around an ordinary window.
    if (windowed_) SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");

    // A picture needs no display: SDL's offscreen driver draws it.
    if (Offscreen()) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unpaced_ = true;
    }

    // An invisible driver asked for by name needs no display to be tried.
    if (!HeadlessDriverNamed()) {
        const DisplayProbe probe = ProbeDisplay(kDisplayTimeoutMs);
        switch (probe.outcome) {
            case DisplayProbe::Outcome::NoDisplay:
                return Fail("No display found: " + probe.reason);
            case DisplayProbe::Outcome::NoAnswer:
                return Fail("The display does not answer: " + probe.reason + ".");
            case DisplayProbe::Outcome::SoftwareOnly:
                UseSoftwareRenderer();
                break;
            case DisplayProbe::Outcome::Accelerated:
            case DisplayProbe::Outcome::Headless:
            case DisplayProbe::Outcome::ProbeFailed:  // try the display as it is
                break;
        }
    }

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return Fail(std::string("No display found: ") + SDL_GetError());
    }
    videoUp_ = true;

    const char* driver = SDL_GetCurrentVideoDriver();
    if (IsHeadlessDriver(driver)) {
        if (!HeadlessDriverRequested(driver)) {
            const std::string displays = DescribeDisplays();
            if (displays.empty()) {
                return Fail(
                    "No display found: neither an X11 nor a Wayland display can be "
                    "reached. Is DISPLAY or WAYLAND_DISPLAY set?");
            }
            return Fail("No display found: " + displays +
                        " could not be used (SDL fell back to an invisible driver)");
        }
        // The software renderer on an invisible driver would otherwise keep
        // the window's pixels in an accelerated texture (on a software GL,
        // several times slower); the driver's own framebuffer is all it needs.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    }

    // Hidden until its renderer exists: making an OpenGL renderer replaces
    // the window, and a shown window would flash up once and vanish.
    const Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN |
                         (windowed_ ? 0u : Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP});
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               width_, height_, flags);
    if (window_ == nullptr) {
        return Fail(std::string("Cannot open the window: ") + SDL_GetError());
    }

    // No flags: the dummy and offscreen drivers have only the software
    // renderer, and asking for acceleration would rule it out.
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
        const std::string accelerated = SDL_GetError();
        UseSoftwareRenderer();
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (renderer_ == nullptr) {
            return Fail("Nothing can draw on this display: no renderer works (" + accelerated +
                        "; software: " + SDL_GetError() + ")");
        }
    }
    // Draw in 800 x 600 coordinates (or the size set) whatever the window's
    // pixel size, so a scaled (HiDPI) display shows the same picture.
    SDL_RenderSetLogicalSize(renderer_, width_, height_);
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

    if (guiPanel_ != nullptr) {
        const char* reason = nullptr;
        if (!gui_.Start(window_, renderer_, reason))
            return Fail(std::string("Cannot start the panel: ") + reason);
    }
    ReleaseAllKeys();
    SDL_ShowWindow(window_);
    hidden_ = false;
    minimized_ = false;
    // From here on the window is there to be closed, by a signal too. A
    // picture or recording has no window: a signal ends it at once, with
    // its file unwritten.
    if (!Offscreen()) SetStopSignalsGraceful(true);
    return true;
}

// The accelerated renderer failed, or killed the display probe: SDL's own
// software renderer, drawing into the window's plain framebuffer.
void SdlEngine::UseSoftwareRenderer() {
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
}

void SdlEngine::System_Shutdown() {
    SetStopSignalsGraceful(false);
    gui_.Stop();
    FreeTextures();
    batchVertices_.clear();
    batchIndices_.clear();
    batchVertexCount_ = 0;
    batchIndexCount_ = 0;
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
    pictureFailed_ = false;
    recordFailed_ = false;
    frameStart_ = 0;
    delta_ = 0.0f;
    for (;;) {
        if (!HandleEvents() || pictureFailed_ || recordFailed_) break;
        if (Paused()) {
            if (!WaitWhilePaused()) break;
            deadline = SDL_GetPerformanceCounter();
            // The time unseen is no frame's: the next counts from here.
            if (frameStart_ != 0) frameStart_ = deadline;
            continue;
        }
        StartFrameClock();
        if (guiUpdate_ != nullptr && guiUpdate_()) break;
        if (frameFunc_()) break;
        if (renderFunc_ != nullptr) renderFunc_();
        if (!unpaced_) WaitForNextFrame(deadline);
    }
    SetStopSignalsGraceful(false);
    if (!recordFile_.empty() && !recordFailed_) {
        std::string why;
        if (RecordedFrames() == 0) {
            error_ = "Cannot write the recording: " + recordFile_ + ": no frame was drawn";
            recordFailed_ = true;
        } else if (!FinishRecording(why)) {
            error_ = "Cannot write the recording: " + why;
            recordFailed_ = true;
        }
    }
    return !pictureFailed_ && !recordFailed_;
}

bool SdlEngine::HandleEvents() {
    pressed_.fill(false);
    wentDown_.fill(false);
    mousePressed_.fill(false);
    mouseWentDown_.fill(false);
    wheel_ = 0;
    modsPressed_ = 0;
    bool keepGoing = true;
    buttonActed_ = false;
    if (movedOn_) {
        mouseX_ = movedOnX_;
        mouseY_ = movedOnY_;
        movedOn_ = false;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (!HandleEvent(event)) keepGoing = false;
    }
    // One dropped file a frame, so that each is seen.
    droppedNow_.clear();
    if (!dropped_.empty()) {
        droppedNow_ = std::move(dropped_.front());
        dropped_.pop_front();
    }
    return keepGoing && !StopRequested();
}

bool SdlEngine::HandleEvent(const SDL_Event& event) {
    gui_.ProcessEvent(event);
    switch (event.type) {
        case SDL_QUIT:  // the last window closed
            return exitFunc_ != nullptr && !exitFunc_();
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    return exitFunc_ != nullptr && !exitFunc_();
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // A key held while focus moves away never sees its release.
                    ReleaseAllKeys();
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    mouseInside_ = false;
                    break;
                case SDL_WINDOWEVENT_HIDDEN:
                    hidden_ = true;
                    ReleaseAllKeys();
                    break;
                case SDL_WINDOWEVENT_SHOWN:
                    hidden_ = false;
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    minimized_ = true;
                    ReleaseAllKeys();
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    minimized_ = false;
                    break;
                default:
                    break;
            }
            return true;
        case SDL_KEYDOWN:
            if (!Paused()) {
                SetKey(event.key.keysym.scancode, true, event.key.repeat != 0);
                // Ctrl+Z pressed and let go between two frames is still Ctrl+Z.
                modsPressed_ |= static_cast<Uint16>(event.key.keysym.mod);
            }
            return true;
        case SDL_KEYUP:
            SetKey(event.key.keysym.scancode, false);
            return true;
        // With a logical size set, SDL gives mouse positions in the scene's
        // coordinates already.
        case SDL_MOUSEMOTION:
            MoveMouse(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = ButtonSlot(event.button.button);
            if (button < 0) return true;
            MoveMouse(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
            buttonActed_ = true;
            if (event.type == SDL_MOUSEBUTTONUP) {
                SetMouseButton(button, false);
            } else if (!Paused() &&
                       !(guiShown_ && gui_.HoldsPressAt(static_cast<float>(event.button.x),
                                                        static_cast<float>(event.button.y)))) {
                SetMouseButton(button, true);
            }
            return true;
        }
        case SDL_MOUSEWHEEL: {
            // A turn over the panel scrolls the panel.
            if (Paused() || (guiShown_ && gui_.HoldsPressAt(mouseX_, mouseY_))) return true;
            const int notches =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            wheel_ += notches;
            return true;
        }
        case SDL_DROPFILE:
            if (event.drop.file != nullptr) {
                dropped_.emplace_back(event.drop.file);
                SDL_free(event.drop.file);
            }
            return true;
        default:
            return true;
    }
}

// Nothing is drawn while the window cannot be seen: the loop sleeps in the
// event queue until the window is shown again or the run is asked to end.
bool SdlEngine::WaitWhilePaused() {
    while (Paused()) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kPausedWaitMs) != 0 && !HandleEvent(event)) return false;
        if (StopRequested()) return false;
    }
    return true;
}

void SdlEngine::SetKey(SDL_Scancode scancode, bool down, bool repeat) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (kKeys[i].scancode != scancode) continue;
        if (down && !repeat && !held_[i]) wentDown_[i] = true;
        held_[i] = down;
        if (down) pressed_[i] = true;
    }
}

// Once the button has gone down or up in a frame, the frame keeps the
// pointer where that happened, and where it moved on to counts from the
// next frame: a press and a move queued together still pick what was under
// the press.
void SdlEngine::MoveMouse(float x, float y) {
    mouseInside_ = true;
    if (buttonActed_) {
        movedOn_ = true;
        movedOnX_ = x;
        movedOnY_ = y;
        return;
    }
    mouseX_ = x;
    mouseY_ = y;
}

void SdlEngine::SetMouseButton(int button, bool down) {
    const auto b = static_cast<std::size_t>(button);
    if (down && !mouseHeld_[b]) mouseWentDown_[b] = true;
    mouseHeld_[b] = down;
    if (down) mousePressed_[b] = true;
}

void SdlEngine::ReleaseAllKeys() {
    held_.fill(false);
    pressed_.fill(false);
    wentDown_.fill(false);
    mouseHeld_.fill(false);
    mousePressed_.fill(false);
    mouseWentDown_.fill(false);
}

// Each HGE code's place in kKeys, or -1: one look-up per query, however
// many keys there are (the program asks nine times a frame).
constexpr std::array<std::int8_t, 256> SdlEngine::KeyIndex() {
    std::array<std::int8_t, 256> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        index[static_cast<std::size_t>(kKeys[i].code)] = static_cast<std::int8_t>(i);
    }
    return index;
}

int SdlEngine::KeySlot(int key) {
    static constexpr std::array<std::int8_t, 256> kIndex = KeyIndex();
    return key >= 0 && key < 256 ? kIndex[static_cast<std::size_t>(key)] : -1;
}

bool SdlEngine::Input_GetKeyState(int key) {
    if (const int button = ButtonSlotOfKey(key); button >= 0) {
        return mouseHeld_[static_cast<std::size_t>(button)] ||
               mousePressed_[static_cast<std::size_t>(button)];
    }
    // Either Shift, as SDL keeps the modifiers; none while the window is not
    // the one to act.
    // (Held with a key gone down this frame counts too, as for any key.)
    if (key == HGEK_SHIFT) {
        return !Paused() && ((SDL_GetModState() | modsPressed_) & KMOD_SHIFT) != 0;
    }
    if (key == HGEK_CTRL) {
        return !Paused() && ((SDL_GetModState() | modsPressed_) & KMOD_CTRL) != 0;
    }
    if (key == HGEK_ALT) {
        return !Paused() && ((SDL_GetModState() | modsPressed_) & KMOD_ALT) != 0;
    }
    const int slot = KeySlot(key);
    return slot >= 0 &&
           (held_[static_cast<std::size_t>(slot)] || pressed_[static_cast<std::size_t>(slot)]);
}

bool SdlEngine::Input_KeyDown(int key) {
    if (const int button = ButtonSlotOfKey(key); button >= 0) {
        return mouseWentDown_[static_cast<std::size_t>(button)];
    }
    const int slot = KeySlot(key);
    return slot >= 0 && wentDown_[static_cast<std::size_t>(slot)];
}

void SdlEngine::Input_GetMousePos(float* x, float* y) {
    *x = mouseX_;
    *y = mouseY_;
}

int SdlEngine::Input_GetMouseWheel() { return wheel_; }

const char* SdlEngine::Input_GetDroppedFile() {
    if (!droppedNow_.empty()) return droppedNow_.c_str();
    return nullptr;
}

void SdlEngine::StartFrameClock() {
    if (!recordFile_.empty()) {  // a recording's frames are its own time
        delta_ = frameStart_ == 0 ? 0.0f : 1.0f / static_cast<float>(recordFps_);
        frameStart_ = 1;  // any time but 0: a frame has begun
        return;
    }
    const std::uint64_t now = SDL_GetPerformanceCounter();
    delta_ = frameStart_ == 0
                 ? 0.0f
                 : static_cast<float>(static_cast<double>(now - frameStart_) /
                                      static_cast<double>(SDL_GetPerformanceFrequency()));
    frameStart_ = now;
}

float SdlEngine::Timer_GetDelta() { return delta_; }

void SdlEngine::Gui_SetCallbacks(hgeCallback update, hgeCallback panel) {
    guiUpdate_ = update;
    guiPanel_ = panel;
}

void SdlEngine::Gui_SetShown(bool shown) { guiShown_ = shown; }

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

void SdlEngine::Gfx_EndScene() {
    Flush();
    if (guiShown_ && guiPanel_ != nullptr) gui_.Draw(guiPanel_, mouseX_, mouseY_, mouseInside_);
    if (!pictureFile_.empty() && !pictureFailed_ && !WritePicture()) pictureFailed_ = true;
    if (!recordFile_.empty() && !recordFailed_ && !RecordFrame()) recordFailed_ = true;
    SDL_RenderPresent(renderer_);
    queuedCorners_ = 0;
}

bool SdlEngine::ReadPicture(int& width, int& height) {
    // The renderer's output is the window: 800 x 600 here, the logical size.
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) {
        error_ = std::string("Cannot read the picture back: ") + SDL_GetError();
        return false;
    }
    picture_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, picture_.data(),
                             width * 3) != 0) {
        error_ = std::string("Cannot read the picture back: ") + SDL_GetError();
        return false;
    }
    return true;
}

bool SdlEngine::RecordFrame() {
    int width = 0;
    int height = 0;
    if (!ReadPicture(width, height)) return false;
    std::string why;
    const bool first = RecordedFrames() == 0;
    bool added = false;
    switch (recordAs_) {
        case HGERECORD_SHEET:
            added = (!first ||
                     sheet_.Begin(recordFile_, width, height, recordFps_, recordFrames_, why)) &&
                    sheet_.AddFrame(picture_, why);
            break;
        case HGERECORD_FRAMES:
            added = (!first || sequence_.Begin(recordFile_, width, height, recordFrames_, why)) &&
                    sequence_.AddFrame(picture_, why);
            break;
        default:
            added = (!first || recording_.Begin(recordFile_, width, height, recordFps_, why)) &&
                    recording_.AddFrame(picture_, why);
            break;
    }
    if (!added) {
        error_ = "Cannot write the recording: " + why;
        return false;
    }
    return true;
}

int SdlEngine::RecordedFrames() const {
    switch (recordAs_) {
        case HGERECORD_SHEET:
            return sheet_.Frames();
        case HGERECORD_FRAMES:
            return sequence_.Frames();
        default:
            return recording_.Frames();
    }
}

bool SdlEngine::FinishRecording(std::string& why) {
    switch (recordAs_) {
        case HGERECORD_SHEET:
            return sheet_.Finish(why);
        case HGERECORD_FRAMES:
            return true;  // each frame's file is written as it comes
        default:
            return recording_.Finish(why);
    }
}

bool SdlEngine::WritePicture() {
    int width = 0;
    int height = 0;
    if (!ReadPicture(width, height)) return false;
    std::string why;
    if (!WritePng(pictureFile_, width, height, picture_, why)) {
        error_ = "Cannot write the picture: " + why;
        return false;
    }
    return true;
}

void SdlEngine::Gfx_Clear(std::uint32_t colour) {
    Flush();
    SetDrawColour(renderer_, colour);
    SDL_RenderClear(renderer_);
    ++drawCalls_;
}

void SdlEngine::Gfx_RenderLine(float x1, float y1, float x2, float y2, std::uint32_t colour,
                               float /*z: a 2D renderer draws in call order*/) {
    // Lines stay SDL's own, one call each, so that they keep their pixels;
    // what was batched before is drawn first, to keep the order.
    const ScreenBox reach{-kLineReach, -kLineReach, width_ + kLineReach, height_ + kLineReach};
    if (!ClipLine(reach, x1, y1, x2, y2)) return;
    Flush();
    SetDrawColour(renderer_, colour);
    SDL_RenderDrawLineF(renderer_, x1, y1, x2, y2);
    ++drawCalls_;
    Queued(2);
}

void SdlEngine::Gfx_RenderQuad(const hgeQuad* quad) {
    // Two triangles over the four corners, each corner with its own colour.
    static constexpr int kIndices[6] = {0, 1, 2, 0, 2, 3};
    Batch(quad->tex, quad->blend, quad->v, 4, kIndices, 6);
}

void SdlEngine::Gfx_RenderTriple(const hgeTriple* triple) {
    static constexpr int kIndices[3] = {0, 1, 2};
    Batch(triple->tex, triple->blend, triple->v, 3, kIndices, 3);
}

void SdlEngine::Gfx_RenderTriangles(const hgeVertex* vertices, int vertexCount, const int* indices,
                                    int indexCount, HTEXTURE tex, int blend) {
    if (vertexCount <= 0 || indexCount <= 0 || indexCount % 3 != 0) return;
    Batch(tex, blend, vertices, vertexCount, indices, indexCount);
}

void SdlEngine::Batch(HTEXTURE tex, int blend, const hgeVertex* corners, int count,
                      const int* indices, int indexCount) {
    if (renderer_ == nullptr) return;
    if (Find(tex) == nullptr) tex = 0;  // an unknown texture draws as none
    if (tex != batchTexture_ || blend != batchBlend_) {
        Flush();
        batchTexture_ = tex;
        batchBlend_ = blend;
    }
    // A full batch is drawn before more.
    if (batchIndexCount_ > 0 && (batchVertexCount_ + count > kBatchCorners ||
                                 batchIndexCount_ + indexCount > kBatchIndices)) {
        Flush();
    }
    // The arrays only grow, and keep their size: room is made once, and
    // never filled twice; never past a full batch, or the largest shape.
    const auto room = [](std::size_t need, int most) {
        return std::max(need, std::min(need * 2, static_cast<std::size_t>(most)));
    };
    const int first = batchVertexCount_;
    if (batchVertices_.size() < static_cast<std::size_t>(first + count)) {
        batchVertices_.resize(room(static_cast<std::size_t>(first + count), kBatchCorners));
    }
    if (batchIndices_.size() < static_cast<std::size_t>(batchIndexCount_ + indexCount)) {
        batchIndices_.resize(
            room(static_cast<std::size_t>(batchIndexCount_ + indexCount), kBatchIndices));
    }
    // Indices checked as they are copied: one naming no corner of the shape
    // leaves the batch as it was, and the shape is not drawn.
    int* at = batchIndices_.data() + batchIndexCount_;
    unsigned outside = 0;
    for (int i = 0; i < indexCount; ++i) {
        const int index = indices[i];
        outside |= static_cast<unsigned>(index) >= static_cast<unsigned>(count) ? 1u : 0u;
        at[i] = first + index;
    }
    // A corner past drawing (a NaN, an infinity, a pose gone far) leaves the
    // shape out, as a wrong index does.
    for (int i = 0; i < count; ++i) {
        outside |= DrawableCorner(corners[i].x, corners[i].y) ? 0u : 1u;
    }
    if (outside != 0) return;
    SDL_Vertex* to = batchVertices_.data() + first;
    for (int i = 0; i < count; ++i) to[i] = ToSdlVertex(corners[i]);
    batchVertexCount_ += count;
    batchIndexCount_ += indexCount;
}

void SdlEngine::Flush() {
    if (batchIndexCount_ == 0) return;
    Texture* texture = Find(batchTexture_);
    SDL_Texture* sdl = texture != nullptr ? texture->sdl : nullptr;
    const SDL_BlendMode mode = ToSdlBlend(batchBlend_);
    // With no texture SDL blends by the renderer's draw blend mode.
    if (sdl != nullptr) {
        SDL_SetTextureBlendMode(sdl, mode);
    } else if (mode != SDL_BLENDMODE_BLEND) {
        SDL_SetRenderDrawBlendMode(renderer_, mode);
    }
    SDL_RenderGeometry(renderer_, sdl, batchVertices_.data(), batchVertexCount_,
                       batchIndices_.data(), batchIndexCount_);
    ++drawCalls_;
    Queued(batchIndexCount_);
    if (sdl == nullptr && mode != SDL_BLENDMODE_BLEND) {
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    }
    batchVertexCount_ = 0;
    batchIndexCount_ = 0;
}

void SdlEngine::Queued(int corners) {
    // SDL keeps what it is given (each triangle's corners, each line's ends)
    // until the frame is presented, unless it is told to draw it sooner.
    queuedCorners_ += corners;
    if (queuedCorners_ > kBatchIndices) {
        SDL_RenderFlush(renderer_);
        queuedCorners_ = 0;
    }
}

SdlEngine::Texture* SdlEngine::Find(HTEXTURE tex) {
    if (tex == 0 || tex > textures_.size()) return nullptr;
    Texture& texture = textures_[tex - 1];
    return texture.sdl != nullptr ? &texture : nullptr;
}

HTEXTURE SdlEngine::Texture_Create(int width, int height) {
    if (renderer_ == nullptr) {
        error_ = "Texture_Create: the engine is not initiated";
        return 0;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    const int maxWidth = info.max_texture_width > 0 ? info.max_texture_width : kMaxSide;
    const int maxHeight = info.max_texture_height > 0 ? info.max_texture_height : kMaxSide;
    if (width < 1 || height < 1 || width > maxWidth || height > maxHeight) {
        error_ = "Cannot make a texture of " + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels: this renderer takes 1 x 1 to " +
                 std::to_string(maxWidth) + " x " + std::to_string(maxHeight);
        return 0;
    }
    SDL_Texture* sdl = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STATIC, width, height);
    if (sdl == nullptr) {
        error_ = std::string("Cannot make a texture: ") + SDL_GetError();
        return 0;
    }
    // The nearest texel, which SDL's software renderer always takes: the
    // window and a picture then show the same pixels.
    SDL_SetTextureScaleMode(sdl, SDL_ScaleModeNearest);
    Texture texture{sdl, width, height,
                    std::vector<std::uint32_t>(static_cast<std::size_t>(width) *
                                               static_cast<std::size_t>(height))};
    SDL_UpdateTexture(sdl, nullptr, texture.pixels.data(), width * 4);
    for (std::size_t i = 0; i < textures_.size(); ++i) {
        if (textures_[i].sdl != nullptr) continue;
        textures_[i] = std::move(texture);
        return static_cast<HTEXTURE>(i + 1);
    }
    textures_.push_back(std::move(texture));
    return static_cast<HTEXTURE>(textures_.size());
}

void SdlEngine::Texture_Free(HTEXTURE tex) {
    Texture* texture = Find(tex);
    if (texture == nullptr) return;
    if (tex == batchTexture_) Flush();
    SDL_DestroyTexture(texture->sdl);
    *texture = Texture{};
}

void SdlEngine::FreeTextures() {
    for (Texture& texture : textures_) {
        if (texture.sdl != nullptr) SDL_DestroyTexture(texture.sdl);
    }
    textures_.clear();
    batchTexture_ = 0;
}

int SdlEngine::Texture_GetWidth(HTEXTURE tex) {
    const Texture* texture = Find(tex);
    return texture != nullptr ? texture->width : 0;
}

int SdlEngine::Texture_GetHeight(HTEXTURE tex) {
    const Texture* texture = Find(tex);
    return texture != nullptr ? texture->height : 0;
}

std::uint32_t* SdlEngine::Texture_Lock(HTEXTURE tex) {
    Texture* texture = Find(tex);
    if (texture == nullptr) return nullptr;
    if (tex == batchTexture_) Flush();  // what is batched draws with the old pixels
    return texture->pixels.data();
}

void SdlEngine::Texture_Unlock(HTEXTURE tex) {
    Texture* texture = Find(tex);
    if (texture == nullptr) return;
    SDL_UpdateTexture(texture->sdl, nullptr, texture->pixels.data(), texture->width * 4);
}

}  // namespace skm
