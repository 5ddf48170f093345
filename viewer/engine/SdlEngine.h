#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "viewer/engine/HGE.h"
#include "viewer/engine/SdlGui.h"
#include "viewer/record/AnimatedPicture.h"
#include "viewer/record/FrameSequence.h"
#include "viewer/record/SpriteSheet.h"

namespace skm {

// The engine over SDL2: one window with an 800 x 600 drawing area (or the
// size set), the keyboard as physical keys, lines, quads and textured
// triangles through SDL's 2D renderer. Quads and triangles are gathered and
// drawn with one SDL call per run of the same texture and blend mode.
class SdlEngine final : public HGE {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    // The largest scene, so that a picture's pixels stay within reason.
    static constexpr int kMaxSide = 8192;

    SdlEngine() = default;
    SdlEngine(const SdlEngine&) = delete;
    SdlEngine& operator=(const SdlEngine&) = delete;
    ~SdlEngine();

    void Release() override;

    bool System_Initiate() override;
    void System_Shutdown() override;
    bool System_Start() override;
    const char* System_GetErrorMessage() override;

    void System_SetState(hgeBoolState state, bool value) override;
    void System_SetState(hgeFuncState state, hgeCallback value) override;
    void System_SetState(hgeStringState state, const char* value) override;
    void System_SetState(hgeIntState state, int value) override;
    int System_GetState(hgeIntState state) override;

    bool Input_GetKeyState(int key) override;
    bool Input_KeyDown(int key) override;
    void Input_GetMousePos(float* x, float* y) override;
    int Input_GetMouseWheel() override;
    const char* Input_GetDroppedFile() override;
    float Timer_GetDelta() override;
    void Gui_SetCallbacks(hgeCallback update, hgeCallback panel) override;
    void Gui_SetShown(bool shown) override;

    bool Gfx_BeginScene(HTARGET target) override;
    void Gfx_EndScene() override;
    void Gfx_Clear(std::uint32_t colour) override;
    void Gfx_RenderLine(float x1, float y1, float x2, float y2, std::uint32_t colour,
                        float z) override;
    void Gfx_RenderQuad(const hgeQuad* quad) override;
    void Gfx_RenderTriple(const hgeTriple* triple) override;
    void Gfx_RenderTriangles(const hgeVertex* vertices, int vertexCount, const int* indices,
                             int indexCount, HTEXTURE tex, int blend) override;

    HTEXTURE Texture_Create(int width, int height) override;
    void Texture_Free(HTEXTURE tex) override;
    int Texture_GetWidth(HTEXTURE tex) override;
    int Texture_GetHeight(HTEXTURE tex) override;
    std::uint32_t* Texture_Lock(HTEXTURE tex) override;
    void Texture_Unlock(HTEXTURE tex) override;

    // How many SDL drawing calls the frames have made so far: for tests of
    // the batching.
    std::uint64_t DrawCalls() const { return drawCalls_; }
    // The most corners, and indices, a batch holds before it is drawn: a
    // frame of more shapes (a crowd's squares) is drawn a batch of this
    // size at a time, so that its room, and SDL's, stay this size however
    // much a frame holds. A shape bigger on its own is batched whole.
    static constexpr int kBatchCorners = 1 << 20;
    static constexpr int kBatchIndices = 2 * kBatchCorners;

    // For tests and benchmarks that look at or draw on the same window. What
    // is batched is drawn first, so that they see, and draw over, every shape
    // drawn so far.
    SDL_Window* Window() const { return window_; }
    SDL_Renderer* Renderer() {
        Flush();
        return renderer_;
    }

private:
    // The keys the engine knows, by HGE code and physical key.
    struct Key {
        int code;
        SDL_Scancode scancode;
    };
    // clang-format off
    static constexpr std::array<Key, 23> kKeys = {{
        {HGEK_ESCAPE, SDL_SCANCODE_ESCAPE},
        {HGEK_SPACE, SDL_SCANCODE_SPACE},
        {HGEK_LEFT, SDL_SCANCODE_LEFT},
        {HGEK_RIGHT, SDL_SCANCODE_RIGHT},
        {HGEK_PGUP, SDL_SCANCODE_PAGEUP},
        {HGEK_PGDN, SDL_SCANCODE_PAGEDOWN},
        {HGEK_F1, SDL_SCANCODE_F1},
        {HGEK_R, SDL_SCANCODE_R},
        {HGEK_HOME, SDL_SCANCODE_HOME},
        {HGEK_1, SDL_SCANCODE_1},
        {HGEK_2, SDL_SCANCODE_2},
        {HGEK_3, SDL_SCANCODE_3},
        {HGEK_4, SDL_SCANCODE_4},
        {HGEK_5, SDL_SCANCODE_5},
        {HGEK_6, SDL_SCANCODE_6},
        {HGEK_7, SDL_SCANCODE_7},
        {HGEK_8, SDL_SCANCODE_8},
        {HGEK_TAB, SDL_SCANCODE_TAB},
        {HGEK_DELETE, SDL_SCANCODE_DELETE},
        {HGEK_K, SDL_SCANCODE_K},
        {HGEK_S, SDL_SCANCODE_S},
        {HGEK_Y, SDL_SCANCODE_Y},
        {HGEK_Z, SDL_SCANCODE_Z},
    }};
    // clang-format on

    static constexpr std::array<std::int8_t, 256> KeyIndex();
    static int KeySlot(int key);

    bool Fail(const std::string& reason);
    void UseSoftwareRenderer();
    // Handles every pending event; false when the user asked to close.
    bool HandleEvents();
    // One event; false when it asks the loop to end.
    bool HandleEvent(const SDL_Event& event);
    // The window cannot be seen: hidden or minimized.
    bool Paused() const { return hidden_ || minimized_; }
    // Sleeps until the window can be seen again; false when the run is to end.
    bool WaitWhilePaused();
    void SetKey(SDL_Scancode scancode, bool down, bool repeat = false);
    void SetMouseButton(int button, bool down);
    void MoveMouse(float x, float y);
    void ReleaseAllKeys();
    void WaitForNextFrame(std::uint64_t& deadline) const;
    // Measures Timer_GetDelta as a frame begins.
    void StartFrameClock();
    // Reads back the frame drawn so far into pictureFile_; false and error_
    // set when it cannot.
    bool WritePicture();
    // Reads the frame back into picture_; false and error_ set when it cannot.
    bool ReadPicture(int& width, int& height);
    // Adds the frame drawn so far to the recording, begun at the first.
    bool RecordFrame();
    // The frames in the recording so far, and the recording ended: in the
    // form HGE_RECORDAS asks for.
    int RecordedFrames() const;
    bool FinishRecording(std::string& why);
    bool Offscreen() const { return !pictureFile_.empty() || !recordFile_.empty(); }

    // A texture: SDL's, and the pixels it was made from, which Texture_Lock
    // hands out. Freed slots are used again.
    struct Texture {
        SDL_Texture* sdl = nullptr;
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;
    };
    Texture* Find(HTEXTURE tex);
    void FreeTextures();
    // Adds `count` corners and the triangles `indices` make of them to the
    // batch, drawing what the batch held first if that was of another texture
    // or blend mode. An index that names none of the corners is refused,
    // and nothing is added.
    void Batch(HTEXTURE tex, int blend, const hgeVertex* corners, int count, const int* indices,
               int indexCount);
    // Draws the batch and empties it.
    void Flush();
    // Counts `corners` more handed to SDL, and has it draw what it holds
    // once that passes a full batch's indices.
    void Queued(int corners);

    hgeCallback frameFunc_ = nullptr;
    hgeCallback renderFunc_ = nullptr;
    hgeCallback exitFunc_ = nullptr;
    std::string title_ = "HGE";
    std::string pictureFile_;
    bool pictureFailed_ = false;
    std::vector<std::uint8_t> picture_;  // RGB rows, reused from frame to frame
    std::string recordFile_;
    int recordFps_ = 30;
    int recordAs_ = HGERECORD_ANIMATION;
    int recordFrames_ = 0;
    CAnimatedPicture recording_;
    CSpriteSheet sheet_;
    CFrameSequence sequence_;
    bool recordFailed_ = false;
    bool windowed_ = false;
    bool hideMouse_ = false;
    bool unpaced_ = false;
    int width_ = kWidth;
    int height_ = kHeight;

    bool videoUp_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    bool hidden_ = false;
    bool minimized_ = false;
    std::uint64_t framePeriod_ = 0;  // performance-counter ticks per frame
    std::uint64_t frameStart_ = 0;   // when this frame started; 0 before the first
    float delta_ = 0.0f;             // seconds since the frame before started
    std::string error_;

    // Per known key: held now, and pressed at some point since the last
    // frame began, so that a tap between two frames is still seen; and gone
    // down (not by key repeat) since then.
    std::array<bool, kKeys.size()> held_{};
    std::array<bool, kKeys.size()> pressed_{};
    std::array<bool, kKeys.size()> wentDown_{};
    // The left, right and middle mouse buttons, the same three ways; the
    // wheel's notches in this frame; and the pointer in scene coordinates.
    static constexpr int kButtons = 3;
    std::array<bool, kButtons> mouseHeld_{};
    std::array<bool, kButtons> mousePressed_{};
    std::array<bool, kButtons> mouseWentDown_{};
    int wheel_ = 0;
    Uint16 modsPressed_ = 0;  // the modifiers of the keys gone down this frame
    float mouseX_ = 0.0f;
    float mouseY_ = 0.0f;
    bool mouseInside_ = false;
    bool buttonActed_ = false;  // the button went down or up in this frame's events
    bool movedOn_ = false;      // and the pointer moved after that, to here:
    float movedOnX_ = 0.0f;
    float movedOnY_ = 0.0f;
    // Files dropped on the window, not yet handed out; the one handed out
    // this frame.
    std::deque<std::string> dropped_;
    std::string droppedNow_;

    std::vector<Texture> textures_;
    // The batch: its first counts of these, which are kept from frame to
    // frame, so that drawing allocates nothing.
    std::vector<SDL_Vertex> batchVertices_;
    std::vector<int> batchIndices_;
    int batchVertexCount_ = 0;
    int batchIndexCount_ = 0;
    HTEXTURE batchTexture_ = 0;
    int batchBlend_ = BLEND_DEFAULT;
    // Corners handed to SDL since it last drew what it was given.
    long queuedCorners_ = 0;
    std::uint64_t drawCalls_ = 0;

    hgeCallback guiUpdate_ = nullptr;
    hgeCallback guiPanel_ = nullptr;
    bool guiShown_ = false;
    SdlGui gui_;
};

}  // namespace skm
