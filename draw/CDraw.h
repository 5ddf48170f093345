#pragma once

#include "draw/IDraw.h"

// The drawer on the engine that g_hge points to: one engine call per line or
// rectangle. It holds no state, and reports a fixed 800 x 600 screen whatever
// the window's size.
class CDraw : public IDraw {
public:
    void DrawLine(float x1, float y1, float x2, float y2, std::uint32_t colour) override;
    void DrawRect(float x, float y, float halfWidth, float halfHeight,
                  std::uint32_t colour) override;
    void GetScreenSize(float& width, float& height) override;
};

// The program-wide drawer. Constant-initialised: usable before any other
// program-wide object is constructed, with nothing to do at exit.
extern CDraw g_draw;
