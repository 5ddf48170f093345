#pragma once

#include <cstdint>

namespace skm {

// The 2D engine interface the program is written against: lifecycle,
// keyboard state and immediate-mode drawing. The program reaches it only
// through the pointer that hgeCreate returns. Any implementation may stand
// behind it; the program ships one over SDL2 (SdlEngine.h).

inline constexpr int HGE_VERSION = 0x180;

using HTEXTURE = std::uint32_t;  // texture handle; 0 is no texture
using HTARGET = std::uint32_t;   // render target handle; 0 is the window itself

// Engine callbacks take nothing and give a Boolean. For the frame callback
// true ends the loop.
using hgeCallback = bool (*)();

enum hgeBoolState : int {
    HGE_WINDOWED = 1,    // a window rather than the full screen (default false)
    HGE_USESOUND = 4,    // set up sound (default false; this engine has none)
    HGE_HIDEMOUSE = 6,   // hide the system mouse pointer over the window (default false)
    HGE_SHOWSPLASH = 7,  // show a splash screen at start (default false; this engine has none)
    // Run frames back to back, without waiting for the display: for
    // benchmarks and soak tests. The application never sets it.
    HGE_UNPACED = 64,
};

enum hgeFuncState : int {
    HGE_FRAMEFUNC = 8,   // called once every frame
    HGE_RENDERFUNC = 9,  // called after the frame callback when it gave false
    // Called when the user closes the window: true lets the loop end, false
    // keeps it going (an editor asks first). Without one, closing ends it.
    HGE_EXITFUNC = 64,
};

enum hgeIntState : int {
    // Frames a second of the animated picture HGE_RECORDFILE names (default
    // 30). Timer_GetDelta then gives exactly one frame's time.
    HGE_RECORDFPS = 64,
    // The size of the scene in pixels, which is also the size of a picture
    // or recording (default 800 x 600). Set before System_Initiate.
    HGE_SCREENWIDTH = 65,
    HGE_SCREENHEIGHT = 66,
    // What HGE_RECORDFILE names (HGERECORD_*; default an animated picture).
    HGE_RECORDAS = 67,
    // How many frames the recording is to have, which a sprite sheet is
    // laid out for (and refuses more than).
    HGE_RECORDFRAMES = 68,
};

// What a recording is written as: an animated picture (WebP or GIF, by the
// name's extension), one sprite sheet (a PNG, with its atlas beside it as
// JSON), or a folder of numbered PNG files.
enum : int { HGERECORD_ANIMATION = 0, HGERECORD_SHEET = 1, HGERECORD_FRAMES = 2 };

enum hgeStringState : int {
    HGE_TITLE = 27,  // the window title
    // A PNG file to write each frame's picture into before it is shown,
    // drawn without a window, on an invisible display. The loop ends with
    // System_Start giving false (and System_GetErrorMessage saying why) if
    // the file cannot be written. The application sets it only when asked
    // for a picture.
    HGE_PICTUREFILE = 64,
    // An animated picture (WebP or GIF, by the name's extension), or what
    // HGE_RECORDAS says, that every frame is added to, drawn without a
    // window as for HGE_PICTUREFILE, and written when the loop ends. System_Start gives false (and
    // System_GetErrorMessage says why) if it cannot be made or written.
    HGE_RECORDFILE = 65,
};

// Key codes: Windows virtual-key codes. The digits are those of the main
// row, never the numeric keypad's.
inline constexpr int HGEK_ESCAPE = 0x1B;
inline constexpr int HGEK_1 = 0x31;
inline constexpr int HGEK_2 = 0x32;
inline constexpr int HGEK_3 = 0x33;
inline constexpr int HGEK_4 = 0x34;
inline constexpr int HGEK_5 = 0x35;
inline constexpr int HGEK_6 = 0x36;
inline constexpr int HGEK_7 = 0x37;
inline constexpr int HGEK_8 = 0x38;
// Past the original demo's keys: the viewer's.
inline constexpr int HGEK_LBUTTON = 0x01;  // the left mouse button
inline constexpr int HGEK_R = 0x52;
inline constexpr int HGEK_F1 = 0x70;
inline constexpr int HGEK_SHIFT = 0x10;  // either Shift key
// The player's: play and pause, a frame back and on, the clip before and after.
inline constexpr int HGEK_SPACE = 0x20;
inline constexpr int HGEK_LEFT = 0x25;
inline constexpr int HGEK_RIGHT = 0x27;
inline constexpr int HGEK_PGUP = 0x21;
inline constexpr int HGEK_PGDN = 0x22;
// The camera's: the right and middle buttons pan, Home fits the view again.
inline constexpr int HGEK_RBUTTON = 0x02;
inline constexpr int HGEK_MBUTTON = 0x04;
inline constexpr int HGEK_HOME = 0x24;
// The editor's: Tab switches its mode, Ctrl (either) with S saves and with
// Z or Y undoes and redoes, Delete deletes, K keys.
inline constexpr int HGEK_TAB = 0x09;
inline constexpr int HGEK_CTRL = 0x11;
inline constexpr int HGEK_ALT = 0x12;  // either Alt: the editor's box select
inline constexpr int HGEK_DELETE = 0x2E;
inline constexpr int HGEK_K = 0x4B;
inline constexpr int HGEK_S = 0x53;
inline constexpr int HGEK_Y = 0x59;
inline constexpr int HGEK_Z = 0x5A;

// Alpha blending of the source over the frame.
inline constexpr int BLEND_DEFAULT = 2;
// The source, scaled by its alpha, added to the frame: glows and light.
inline constexpr int BLEND_ALPHAADD = 0;

struct hgeVertex {
    float x, y;         // screen pixels
    float z;            // depth
    std::uint32_t col;  // ARGB, 0xAARRGGBB
    float tx, ty;       // texture coordinates
};

struct hgeQuad {
    hgeVertex v[4];  // corners in drawing order
    HTEXTURE tex;
    int blend;
};

// A triangle, textured or not, with a colour per corner that multiplies
// the texture's.
struct hgeTriple {
    hgeVertex v[3];
    HTEXTURE tex;
    int blend;
};

class HGE {
public:
    // Gives the interface back; it must not be used afterwards.
    virtual void Release() = 0;

    // Opens the window from the states set so far. On false,
    // System_GetErrorMessage says why.
    virtual bool System_Initiate() = 0;
    // Ends the engine's work and closes its window. Harmless when the
    // engine was never initiated, when initiation failed, or twice.
    virtual void System_Shutdown() = 0;
    // Runs the loop on the calling thread until the frame callback gives
    // true or the user closes the window.
    virtual bool System_Start() = 0;
    virtual const char* System_GetErrorMessage() = 0;

    virtual void System_SetState(hgeBoolState state, bool value) = 0;
    virtual void System_SetState(hgeFuncState state, hgeCallback value) = 0;
    virtual void System_SetState(hgeStringState state, const char* value) = 0;
    virtual void System_SetState(hgeIntState state, int value) = 0;
    virtual int System_GetState(hgeIntState state) = 0;

    // True while the key is down in this frame: a state, not an event.
    // Unknown codes give false.
    virtual bool Input_GetKeyState(int key) = 0;
    // True in the one frame after the key went down: an event, for keys
    // that act once per press. Unknown codes give false.
    virtual bool Input_KeyDown(int key) = 0;
    // Where the mouse pointer is, in the 800 x 600 coordinates the scene is
    // drawn in, whatever the window's size (outside 0..800 x 0..600 where the
    // picture is letterboxed).
    virtual void Input_GetMousePos(float* x, float* y) = 0;
    // How far the mouse wheel turned since the last frame began, in notches:
    // positive away from the user.
    virtual int Input_GetMouseWheel() = 0;
    // A file dropped on the window: its path, one each frame in the order
    // they came, valid until the next frame; null when none is waiting.
    virtual const char* Input_GetDroppedFile() = 0;

    // Seconds from the start of the frame before to the start of this one,
    // not counting the time the window could not be seen; 0 in the first
    // frame.
    virtual float Timer_GetDelta() = 0;

    // The viewer's overlay. `update` runs at the start of every frame, before
    // the frame callback, and may read the keys and the mouse; true ends the
    // loop, as from the frame callback. `panel` runs in Gfx_EndScene while
    // the overlay is shown, between the GUI's new frame and its drawing, and
    // may call Dear ImGui. Either may be null. Set before System_Initiate, which
    // starts the GUI only for a panel. While the GUI holds the mouse
    // (over a panel, or dragging one of its widgets) the program sees no
    // mouse button.
    virtual void Gui_SetCallbacks(hgeCallback update, hgeCallback panel) = 0;
    // Hidden at start: nothing of the GUI runs or is drawn.
    virtual void Gui_SetShown(bool shown) = 0;

    virtual bool Gfx_BeginScene(HTARGET target) = 0;
    virtual void Gfx_EndScene() = 0;
    virtual void Gfx_Clear(std::uint32_t colour) = 0;
    virtual void Gfx_RenderLine(float x1, float y1, float x2, float y2, std::uint32_t colour,
                                float z) = 0;
    // Each takes what it needs from the shape before it returns. Shapes are
    // drawn in call order, later on top; texture coordinates run from 0 to 1
    // across the texture.
    virtual void Gfx_RenderQuad(const hgeQuad* quad) = 0;
    virtual void Gfx_RenderTriple(const hgeTriple* triple) = 0;
    // Triangles sharing their corners, as a mesh does: each three `indices`
    // name three of the `vertexCount` vertices, and every index is one of
    // them (a call with one out of range draws nothing).
    virtual void Gfx_RenderTriangles(const hgeVertex* vertices, int vertexCount, const int* indices,
                                     int indexCount, HTEXTURE tex, int blend) = 0;

    // A texture of this many pixels a side, transparent black, once the
    // engine is initiated; 0 when it cannot be made (System_GetErrorMessage
    // says why). Freed by Texture_Free, or with the rest at System_Shutdown.
    virtual HTEXTURE Texture_Create(int width, int height) = 0;
    virtual void Texture_Free(HTEXTURE tex) = 0;
    virtual int Texture_GetWidth(HTEXTURE tex) = 0;
    virtual int Texture_GetHeight(HTEXTURE tex) = 0;
    // The texture's pixels, ARGB words (0xAARRGGBB) row by row from the top,
    // to read and write until Texture_Unlock, which draws with what they
    // then hold; null for an unknown texture.
    virtual std::uint32_t* Texture_Lock(HTEXTURE tex) = 0;
    virtual void Texture_Unlock(HTEXTURE tex) = 0;

protected:
    // Engines end through Release, never through delete on the interface.
    ~HGE() = default;
};

// The engine interface for `version`, or null for a version this engine does
// not offer.
HGE* hgeCreate(int version);

}  // namespace skm
