#pragma once

#include <cstdint>
#include <vector>

#include "viewer/draw/IDraw.h"
#include "viewer/engine/HGE.h"

namespace skm {

// The drawer on the engine that g_hge points to: one engine call per line,
// rectangle or set of triangles. It reports an 800 x 600 screen whatever the
// window's size, unless told of another scene size (for a picture of
// another size).
class CDraw : public IDraw {
public:
    void DrawLine(float x1, float y1, float x2, float y2, std::uint32_t colour) override;
    void DrawRect(float x, float y, float halfWidth, float halfHeight,
                  std::uint32_t colour) override;
    void GetScreenSize(float& width, float& height) override;
    void DrawTriangles(std::span<const DrawVertex> vertices, std::span<const std::int32_t> indices,
                       std::uint32_t texture, DrawBlend blend) override;

    // How many lines, rectangles and triangles were left out so far for a
    // point at an infinity or a NaN: a pose gone wrong, drawn in part. (Those
    // with a corner past drawing, kFarthestCorner, are left out too, and not
    // counted: far off, zoomed in, they are off the screen.)
    std::uint64_t LeftOut() const { return leftOut_; }

    // The size GetScreenSize reports from now on: the engine's scene size.
    void SetScreenSize(float width, float height) {
        width_ = width;
        height_ = height;
    }

private:
    float width_ = 800.0f;
    float height_ = 600.0f;
    // The engine's form of the triangles' corners, kept from call to call
    // so that drawing allocates nothing once it has room.
    std::vector<hgeVertex> vertices_;
    std::vector<std::int32_t> kept_;  // the triangles drawn, where some are left out
    std::uint64_t leftOut_ = 0;
};

// The program-wide drawer. Constant-initialised: usable before any other
// program-wide object is constructed.
extern CDraw g_draw;

}  // namespace skm
