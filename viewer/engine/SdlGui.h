#pragma once

#include <SDL.h>

#include "viewer/engine/HGE.h"

namespace skm {

// Dear ImGui over the engine's window and renderer: its SDL platform
// backend for input and its SDL_Renderer backend for drawing. It lays the
// GUI out in the scene's 800 x 600 coordinates, so that it is drawn through
// the same logical scaling and letterboxing as the scene, and is given the
// mouse in those coordinates too.
class SdlGui {
public:
    SdlGui() = default;
    SdlGui(const SdlGui&) = delete;
    SdlGui& operator=(const SdlGui&) = delete;
    ~SdlGui() { Stop(); }

    // False, with SDL's or ImGui's reason in `error`, when it cannot start.
    bool Start(SDL_Window* window, SDL_Renderer* renderer, const char*& error);
    // Harmless when never started, or twice.
    void Stop();
    bool Started() const { return started_; }

    void ProcessEvent(const SDL_Event& event);
    // A press at (x, y), in scene coordinates, is the GUI's: over one of
    // its windows as last drawn, or while one of its widgets is held.
    // Decided from where the press is, not from where the pointer was when
    // the GUI last ran, which may be a frame behind.
    bool HoldsPressAt(float x, float y) const;
    // One GUI frame: `panel` between ImGui's new frame and its drawing, with
    // the mouse at (mouseX, mouseY) in scene coordinates.
    void Draw(hgeCallback panel, float mouseX, float mouseY, bool mouseInside);

private:
    bool started_ = false;
};

}  // namespace skm
