#pragma once

#include <cstdint>

// What a renderer may do to the screen. Positions and sizes are screen
// pixels, y growing downward; colours are ARGB words (0xAARRGGBB).
//
// No virtual destructor: drawers are never destroyed through this interface.
class IDraw {
public:
    virtual void DrawLine(float x1, float y1, float x2, float y2, std::uint32_t colour) = 0;
    // A filled axis-aligned rectangle centred on (x, y). The half extents are
    // passed on as given: zero gives a degenerate rectangle, negative values
    // mirror the corners.
    virtual void DrawRect(float x, float y, float halfWidth, float halfHeight,
                          std::uint32_t colour) = 0;
    virtual void GetScreenSize(float& width, float& height) = 0;
};
