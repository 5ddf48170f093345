#pragma once

#include <cstdint>
#include <span>

#include "skm/mesh/DrawBlend.h"

namespace skm {

// A corner of a triangle: where it is on the screen, its colour (which
// multiplies the texture's), and where it is on the texture (0 to 1 across).
struct DrawVertex {
    float x;
    float y;
    std::uint32_t colour;
    float u;
    float v;
};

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
    // Triangles of `texture`, an engine texture handle (0 for none: the
    // corners' colours alone): each three `indices` name the corners of one
    // among `vertices`, and every index is one of them.
    virtual void DrawTriangles(std::span<const DrawVertex> vertices,
                               std::span<const std::int32_t> indices, std::uint32_t texture,
                               DrawBlend blend) = 0;
};

}  // namespace skm
