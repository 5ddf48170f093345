/*
 * Plays the engine for a program under test: calls are logged through Record, and the answers come
 * from fields that the test sets beforehand. System_Start drives the program by running the
 * scripted frames through the callbacks stored by System_SetState and Gui_SetCallbacks, so those
 * must be set first. Gfx_EndScene runs the stored panel in a Dear ImGui context without a window.
 * A few plain queries, such as texture sizes, leave no record. All of it lives in one global
 * object, so tests sharing a process need Reset between them.
 */
#include "tests/support/RecordingEngine.h"

#include <imgui.h>

#include "viewer/engine/Platform.h"

namespace skm {

// hgeCreate hands out this object's address, so the caller does not own it: Release only sets a
// flag, and the object stays usable.
RecordingEngine g_recorder;

using Op = EngineCall::Op;

HGE* hgeCreate(int version) {
    // Recorded before the outcome is chosen, so a refused creation still shows the version asked
    // for.
    g_recorder.Record({.op = Op::Create, .number = version});
    return g_recorder.createFails ? nullptr : &g_recorder;
}

void ShowErrorMessage(const char* text, const char* caption) {
    g_recorder.Record({.op = Op::ErrorMessage, .text = text, .caption = caption});
}

// Assigning a new object drops the script, the log, the textures and the stored callbacks
// together, so the callbacks must be set again afterwards.
void RecordingEngine::Reset() {
    *this = RecordingEngine();
    // A fresh GUI too: nothing of one test's panel carries into the next.
    if (ImGui::GetCurrentContext() != nullptr) ImGui::DestroyContext();
}

void RecordingEngine::Record(EngineCall call) {
    // Switching recording off stops only the log; answers and state changes go on as before.
    if (recording) calls.push_back(std::move(call));
}

std::vector<EngineCall> RecordingEngine::CallsOf(EngineCall::Op op) const {
    std::vector<EngineCall> found;
    for (const EngineCall& call : calls) {
        if (call.op == op) found.push_back(call);
    }
    return found;
}

void RecordingEngine::Release() {
    Record({.op = Op::Release});
    released = true;
}

bool RecordingEngine::System_Initiate() {
    Record({.op = Op::Initiate});
    return initiateResult;
}

void RecordingEngine::System_Shutdown() { Record({.op = Op::Shutdown}); }

// Each frame runs beforeFrame, the GUI update, the frame function and then the render function. A
// true from either of the middle two ends the loop before rendering: if the frame function first
// gives true in the second frame, framesRun is 2 and rendersRun is 1.
bool RecordingEngine::System_Start() {
    Record({.op = Op::Start});
    if (onStart) onStart();
    // The loop walks frames itself, so a callback must not add or remove entries while it runs.
    for (const std::set<int>& keys : frames) {
        keysDown = keys;
        // framesRun is not set back when the loop starts, so a second start without Reset goes on
        // counting from the first.
        if (beforeFrame) beforeFrame(framesRun);
        ++framesRun;
        if (guiUpdate != nullptr && guiUpdate()) break;
        // Key presses scripted for the frame are thus seen by the GUI update but not by the frame
        // function.
        keysWentDown.clear();
        if (frameFunc_ == nullptr || frameFunc_()) break;
        ++rendersRun;
        if (renderFunc_ != nullptr) renderFunc_();
    }
    return startResult;
}

const char* RecordingEngine::System_GetErrorMessage() {
    Record({.op = Op::GetErrorMessage});
    // The pointer is into errorMessage and holds only until that string changes, as a failed
    // Texture_Create makes it do.
    return errorMessage.c_str();
}

void RecordingEngine::System_SetState(hgeBoolState state, bool value) {
    Record({.op = Op::SetBoolState, .number = state, .flag = value});
}

void RecordingEngine::System_SetState(hgeFuncState state, hgeCallback value) {
    Record({.op = Op::SetFuncState, .number = state, .callback = value});
    // Setting a state again replaces the earlier callback. exitFunc is only kept, for the test to
    // call.
    if (state == HGE_FRAMEFUNC) frameFunc_ = value;
    if (state == HGE_RENDERFUNC) renderFunc_ = value;
    if (state == HGE_EXITFUNC) exitFunc = value;
}

void RecordingEngine::System_SetState(hgeStringState state, const char* value) {
    Record({.op = Op::SetStringState, .number = state, .text = value});
}

void RecordingEngine::System_SetState(hgeIntState state, int value) {
    Record({.op = Op::SetIntState, .number = state, .value = value});
    if (state == HGE_SCREENWIDTH) screenWidth = value;
    if (state == HGE_SCREENHEIGHT) screenHeight = value;
}

// A question, not an act: not recorded.
int RecordingEngine::System_GetState(hgeIntState state) {
    switch (state) {
        case HGE_SCREENWIDTH:
            return screenWidth;
        case HGE_SCREENHEIGHT:
            return screenHeight;
        // The recording states have fixed answers, whatever System_SetState was given.
        case HGE_RECORDFPS:
            return 30;
        case HGE_RECORDAS:
            return HGERECORD_ANIMATION;
        case HGE_RECORDFRAMES:
            return 0;
    }
    return 0;
}

bool RecordingEngine::Input_GetKeyState(int key) {
    Record({.op = Op::GetKeyState, .number = key});
    return keysDown.count(key) != 0;
}

bool RecordingEngine::Gfx_BeginScene(HTARGET target) {
    Record({.op = Op::BeginScene, .number = static_cast<int>(target)});
    return true;
}

bool RecordingEngine::Input_KeyDown(int key) {
    Record({.op = Op::KeyDown, .number = key});
    return keysWentDown.count(key) != 0;
}

void RecordingEngine::Input_GetMousePos(float* x, float* y) {
    Record({.op = Op::GetMousePos});
    *x = mouseX;
    *y = mouseY;
}

int RecordingEngine::Input_GetMouseWheel() {
    Record({.op = Op::MouseWheel});
    return wheel;
}

const char* RecordingEngine::Input_GetDroppedFile() {
    return droppedFile.empty() ? nullptr : droppedFile.c_str();
}

float RecordingEngine::Timer_GetDelta() {
    Record({.op = Op::TimerDelta});
    return frameDelta;
}

void RecordingEngine::Gui_SetCallbacks(hgeCallback update, hgeCallback panel) {
    // A record has room for one callback, so it holds the panel; the update function can be read
    // from guiUpdate.
    Record({.op = Op::GuiCallbacks, .callback = panel});
    guiUpdate = update;
    guiPanel = panel;
}

void RecordingEngine::Gui_SetShown(bool shown) {
    Record({.op = Op::GuiShown, .flag = shown});
    guiShown = shown;
}

// A GUI frame with nothing behind it: Dear ImGui lays the panel out on an
// 800 x 600 display, with the mouse where the test put it, and its draw data
// is counted instead of drawn.
void RecordingEngine::RunGuiFrame() {
    // The context is made for the first panel frame and then kept until Reset, so window state
    // carries from frame to frame.
    if (ImGui::GetCurrentContext() == nullptr) {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without file names ImGui neither loads nor saves settings, so one run cannot affect the
        // next.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        // The pixels go unused: asking for them builds the font atlas, which must exist before
        // NewFrame.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800.0f, 600.0f);
    // A fixed step, separate from frameDelta, since ImGui needs time to move forward between
    // frames.
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(mouseX, mouseY);
    io.MouseDown[0] = keysDown.count(HGEK_LBUTTON) != 0;
    ImGui::NewFrame();
    guiPanel();
    ImGui::Render();
    // Draw data is valid only once Render has run.
    guiVertices = ImGui::GetDrawData()->TotalVtxCount;
    Record({.op = Op::GuiFrame, .number = guiVertices});
}

void RecordingEngine::Gfx_EndScene() {
    Record({.op = Op::EndScene});
    // Cleared first, so a hidden or unset panel leaves 0 rather than the count of an earlier
    // frame.
    guiVertices = 0;
    if (guiShown && guiPanel != nullptr) RunGuiFrame();
}

void RecordingEngine::Gfx_Clear(std::uint32_t colour) {
    Record({.op = Op::Clear, .colour = colour});
}

void RecordingEngine::Gfx_RenderLine(float x1, float y1, float x2, float y2, std::uint32_t colour,
                                     float z) {
    Record({.op = Op::RenderLine, .line = {x1, y1, x2, y2}, .colour = colour, .z = z});
}

void RecordingEngine::Gfx_RenderQuad(const hgeQuad* quad) {
    // The quad is copied, so the caller may reuse its own for the next call.
    Record({.op = Op::RenderQuad, .quad = *quad});
}

void RecordingEngine::Gfx_RenderTriple(const hgeTriple* triple) {
    Record({.op = Op::RenderTriple, .triple = *triple});
}

void RecordingEngine::Gfx_RenderTriangles(const hgeVertex* vertices, int vertexCount,
                                          const int* indices, int indexCount, HTEXTURE tex,
                                          int blend) {
    Record({.op = Op::RenderTriangles,
            .number = static_cast<int>(tex),
            .value = blend,
            .vertices = std::vector<hgeVertex>(vertices, vertices + vertexCount),
            .indices = std::vector<int>(indices, indices + indexCount)});
}

RecordingEngine::Texture* RecordingEngine::Find(HTEXTURE tex) {
    // A handle is the index plus one, and 0 means no texture. The tests run in this order so that
    // tex - 1 is a valid index when it is used: with two textures made, 1 and 2 can be found and 3
    // gives null.
    if (tex == 0 || tex > textures.size() || textures[tex - 1].freed) return nullptr;
    return &textures[tex - 1];
}

HTEXTURE RecordingEngine::Texture_Create(int width, int height) {
    Record({.op = Op::TextureCreate, .number = width, .value = height});
    // A size such as 0 x 4 fails just as the scripted failure does, and both replace errorMessage.
    if (textureFails || width < 1 || height < 1) {
        errorMessage = "scripted texture failure";
        return 0;
    }
    // Pixels start at zero. Both sides are widened before multiplying, so the product is not
    // computed in int.
    textures.push_back({width, height,
                        std::vector<std::uint32_t>(static_cast<std::size_t>(width) *
                                                   static_cast<std::size_t>(height)),
                        false});
    // The new count is the handle, 1 for the first texture. Freed entries keep their place, so an
    // old handle never comes to mean a newer texture.
    return static_cast<HTEXTURE>(textures.size());
}

void RecordingEngine::Texture_Free(HTEXTURE tex) {
    Record({.op = Op::TextureFree, .number = static_cast<int>(tex)});
    // Freeing an unknown or already freed handle is recorded but changes nothing.
    if (Texture* texture = Find(tex)) {
        texture->pixels.clear();
        texture->freed = true;
    }
}

int RecordingEngine::Texture_GetWidth(HTEXTURE tex) {
    const Texture* texture = Find(tex);
    return texture != nullptr ? texture->width : 0;
}

int RecordingEngine::Texture_GetHeight(HTEXTURE tex) {
    const Texture* texture = Find(tex);
    return texture != nullptr ? texture->height : 0;
}

std::uint32_t* RecordingEngine::Texture_Lock(HTEXTURE tex) {
    Record({.op = Op::TextureLock, .number = static_cast<int>(tex)});
    Texture* texture = Find(tex);
    // This points straight at the stored pixels, so writes take effect at once and Texture_Unlock
    // has only to record the call.
    return texture != nullptr ? texture->pixels.data() : nullptr;
}

void RecordingEngine::Texture_Unlock(HTEXTURE tex) {
    Record({.op = Op::TextureUnlock, .number = static_cast<int>(tex)});
}

}  // namespace skm
