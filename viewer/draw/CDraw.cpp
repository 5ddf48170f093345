#include "viewer/draw/CDraw.h"

#include <cmath>

#include "viewer/draw/EnginePointer.h"
#include "viewer/engine/ScreenClip.h"

namespace skm {

namespace {

constexpr float kDepth = 0.5f;

// One quad for every rectangle of every drawer, so drawing allocates nothing.
// The engine takes what it needs before Gfx_RenderQuad returns. Texture
// coordinates are never written and stay 0.
hgeQuad g_quad;

}  // namespace

constinit CDraw g_draw;

void CDraw::DrawLine(float x1, float y1, float x2, float y2, std::uint32_t colour) {
    // A line far off is the engine's to cut; one to no point at all is left out.
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) {
        ++leftOut_;
        return;
    }
    g_hge->Gfx_RenderLine(x1, y1, x2, y2, colour, kDepth);
}

void CDraw::DrawRect(float x, float y, float halfWidth, float halfHeight, std::uint32_t colour) {
    if (!DrawableCorner(x - halfWidth, y - halfHeight) ||
        !DrawableCorner(x + halfWidth, y + halfHeight)) {
        // Far off it is off the screen; at no point at all, a pose gone wrong.
        if (!std::isfinite(x + halfWidth + y + halfHeight)) ++leftOut_;
        return;
    }
    for (hgeVertex& v : g_quad.v) v.col = colour;
    g_quad.tex = 0;
    g_quad.blend = BLEND_DEFAULT;

    // Top-left, top-right, bottom-right, bottom-left on a y-down screen.
    g_quad.v[0].x = x - halfWidth;
    g_quad.v[0].y = y - halfHeight;
    g_quad.v[1].x = x + halfWidth;
    g_quad.v[1].y = y - halfHeight;
    g_quad.v[2].x = x + halfWidth;
    g_quad.v[2].y = y + halfHeight;
    g_quad.v[3].x = x - halfWidth;
    g_quad.v[3].y = y + halfHeight;

    for (hgeVertex& v : g_quad.v) v.z = kDepth;
    g_hge->Gfx_RenderQuad(&g_quad);
}

void CDraw::GetScreenSize(float& width, float& height) {
    width = width_;
    height = height_;
}

void CDraw::DrawTriangles(std::span<const DrawVertex> vertices,
                          std::span<const std::int32_t> indices, std::uint32_t texture,
                          DrawBlend blend) {
    vertices_.resize(vertices.size());
    bool drawable = true;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const DrawVertex& v = vertices[i];
        vertices_[i] = {v.x, v.y, kDepth, v.colour, v.u, v.v};
        drawable = drawable && DrawableCorner(v.x, v.y);
    }
    if (!drawable) {
        // Only the triangles with a corner past drawing are left out.
        kept_.clear();
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            bool corners = true;
            bool finite = true;
            for (std::size_t k = t; k < t + 3; ++k) {
                const auto i = static_cast<std::size_t>(indices[k]);
                corners =
                    corners && i < vertices.size() && DrawableCorner(vertices[i].x, vertices[i].y);
                finite = finite &&
                         (i >= vertices.size() || std::isfinite(vertices[i].x + vertices[i].y));
            }
            if (!corners) {
                // Far off, zoomed in, it is off the screen: only a pose gone
                // wrong is counted.
                if (!finite) ++leftOut_;
                continue;
            }
            kept_.insert(kept_.end(), indices.begin() + static_cast<std::ptrdiff_t>(t),
                         indices.begin() + static_cast<std::ptrdiff_t>(t + 3));
        }
        indices = kept_;
    }
    g_hge->Gfx_RenderTriangles(vertices_.data(), static_cast<int>(vertices_.size()), indices.data(),
                               static_cast<int>(indices.size()), texture,
                               blend == DrawBlend::Additive ? BLEND_ALPHAADD : BLEND_DEFAULT);
}

}  // namespace skm
