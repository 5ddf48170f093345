#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "viewer/engine/HGE.h"

namespace skm {

// A stand-in engine for tests. It records every call with its arguments, in
// order, and plays back scripted key states and a scripted initiation result.
// Linking it in place of the SDL engine also makes it what hgeCreate returns
// and where error messages go.
struct EngineCall {
    enum class Op {
        Create,
        SetBoolState,
        SetFuncState,
        SetStringState,
        SetIntState,
        Initiate,
        GetErrorMessage,
        Start,
        Shutdown,
        Release,
        GetKeyState,
        BeginScene,
        EndScene,
        Clear,
        RenderLine,
        RenderQuad,
        ErrorMessage,  // ShowErrorMessage, the platform's message box
        KeyDown,
        GetMousePos,
        GuiCallbacks,
        GuiShown,
        GuiFrame,  // a panel frame run headless; number: the vertices it drew
        TimerDelta,
        RenderTriple,
        RenderTriangles,  // vertices, indices, number: the texture, value: the blend
        TextureCreate,    // number, value: width, height
        TextureFree,      // number: the texture
        TextureLock,
        TextureUnlock,
        MouseWheel,
    };

    Op op;
    int number = 0;  // version, state, key code or render target
    int value = 0;   // an integer state's value
    bool flag = false;
    hgeCallback callback = nullptr;
    std::string text = {};  // title, or the message text
    std::string caption = {};
    float line[4] = {};  // x1, y1, x2, y2
    std::uint32_t colour = 0;
    float z = 0.0f;
    hgeQuad quad = {};
    hgeTriple triple = {};
    std::vector<hgeVertex> vertices = {};
    std::vector<int> indices = {};
};

class RecordingEngine final : public HGE {
public:
    // Back to a fresh engine: nothing recorded, no keys, initiation succeeds.
    void Reset();

    // Key states for the frames that System_Start runs, one set per frame.
    // The loop ends once the frame callback gives true, or after the last
    // scripted frame in any case, so a test can never hang.
    std::vector<std::set<int>> frames;
    // The keys down now, for tests that call the callbacks themselves.
    std::set<int> keysDown;
    // The keys that went down for this frame (Input_KeyDown), and the mouse
    // pointer in scene coordinates; HGEK_LBUTTON in keysDown is its button.
    std::set<int> keysWentDown;
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    // What Input_GetMouseWheel gives: the wheel's notches in this frame.
    int wheel = 0;
    // What Input_GetDroppedFile gives: a file dropped on the window this
    // frame, or empty for none.
    std::string droppedFile;
    // What the close callback (HGE_EXITFUNC) is, as the program set it.
    hgeCallback exitFunc = nullptr;
    // The states System_GetState gives back: what was set, or the default.
    int screenWidth = 800;
    int screenHeight = 600;
    // Textures made so far: their sizes and pixels, by handle less one; a
    // freed one has no pixels. Texture_Create fails while this is true.
    struct Texture {
        int width;
        int height;
        std::vector<std::uint32_t> pixels;
        bool freed;
    };
    std::vector<Texture> textures;
    bool textureFails = false;
    // What Timer_GetDelta gives: seconds since the frame before.
    float frameDelta = 1.0f / 60.0f;
    // Called before each scripted frame with its index, to script the mouse.
    std::function<void(int)> beforeFrame;
    bool initiateResult = true;
    // What System_Start gives (false: as when a picture cannot be written).
    bool startResult = true;
    // hgeCreate gives no engine at all, as for a version it does not offer.
    bool createFails = false;
    std::string errorMessage = "scripted initiation failure";
    // Called as the loop starts, before the first frame.
    std::function<void()> onStart;
    // Off for long runs: calls are then not kept.
    bool recording = true;

    std::vector<EngineCall> calls;
    // The viewer's overlay as the program set it, and what the last headless
    // GUI frame drew (ImGui's vertex count; 0 when none ran).
    hgeCallback guiUpdate = nullptr;
    hgeCallback guiPanel = nullptr;
    bool guiShown = false;
    int guiVertices = 0;
    int framesRun = 0;
    int rendersRun = 0;
    bool released = false;

    void Record(EngineCall call);
    std::vector<EngineCall> CallsOf(EngineCall::Op op) const;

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

private:
    void RunGuiFrame();
    Texture* Find(HTEXTURE tex);

    hgeCallback frameFunc_ = nullptr;
    hgeCallback renderFunc_ = nullptr;
};

// The one recording engine, which hgeCreate hands out.
extern RecordingEngine g_recorder;

}  // namespace skm
