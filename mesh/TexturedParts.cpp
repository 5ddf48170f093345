/*
 * Turns a mesh's parts into vertex and index ranges that can go straight to the draw calls. Bind
 * does the work that stays the same between frames: tints, texture coordinates and indices.
 * Render, from a mesh or from bare positions, then fills in only the screen positions in the same
 * vertex array and draws the parts in Bind's order. Bind must therefore come first, and again
 * whenever the vertex count changes.
 */
#include "mesh/TexturedParts.h"

#include <algorithm>

void CTexturedParts::Bind(std::span<const MeshPart> parts, std::span<const Texture> textures,
                          std::size_t vertexCount, std::span<const MeshTriangle> triangles) {
    parts_.clear();
    indices_.clear();
    vertexCount_ = vertexCount;
    vertices_.assign(vertexCount, DrawVertex{0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f});
    for (const MeshPart& part : parts) {
        const std::size_t first = part.firstVertex;
        // Subtracting after the first test keeps the sum from overflowing. With 10 vertices, a
        // part of 3 starting at 8 is left out, since 3 > 2.
        if (first > vertexCount || part.uv.size() > vertexCount - first) continue;
        const bool known =
            part.image >= 0 && static_cast<std::size_t>(part.image) < textures.size();
        const Texture texture = known ? textures[static_cast<std::size_t>(part.image)] : Texture{};
        // The part's coordinates run across its region; the engine's across
        // the whole texture.
        const double left = part.hasRegion ? part.region.x : 0;
        const double top = part.hasRegion ? part.region.y : 0;
        const double width = part.hasRegion ? part.region.width : texture.width;
        const double height = part.hasRegion ? part.region.height : texture.height;
        const bool sized = texture.width > 0 && texture.height > 0;
        for (std::size_t i = 0; i < part.uv.size(); ++i) {
            DrawVertex& v = vertices_[first + i];
            v.colour = part.tint;
            // A region at x 64, 32 wide, in a texture 128 wide takes u 0.5 to (64 + 16) / 128 =
            // 0.625. Without a texture size there is nothing to divide by, so the coordinate
            // passes through.
            v.u = sized ? static_cast<float>((left + part.uv[i].u * width) / texture.width)
                        : part.uv[i].u;
            v.v = sized ? static_cast<float>((top + part.uv[i].v * height) / texture.height)
                        : part.uv[i].v;
        }
        const auto firstIndex = static_cast<std::uint32_t>(indices_.size());
        // Cut to the triangles there are; a first triangle past the end leaves the loop with
        // nothing to do.
        const std::size_t last = std::min<std::size_t>(
            std::size_t{part.firstTriangle} + part.triangleCount, triangles.size());
        for (std::size_t t = part.firstTriangle; t < last; ++t) {
            const MeshTriangle& triangle = triangles[t];
            // The sign is tested before the cast and the lower bound before the subtraction, so
            // neither can wrap. One corner outside the part drops the whole triangle.
            const bool inside =
                std::all_of(std::begin(triangle.v), std::end(triangle.v), [&](std::int32_t v) {
                    return v >= 0 && static_cast<std::size_t>(v) >= first &&
                           static_cast<std::size_t>(v) - first < part.uv.size();
                });
            if (!inside) continue;
            for (const std::int32_t v : triangle.v) {
                // Indices count from the part's first vertex, because RenderAt hands over only the
                // part's slice: with first 8, corner 10 becomes 2.
                indices_.push_back(v - static_cast<std::int32_t>(first));
            }
        }
        parts_.push_back({texture.handle, part.blend, part.firstVertex,
                          static_cast<std::uint32_t>(part.uv.size()), firstIndex,
                          static_cast<std::uint32_t>(indices_.size()) - firstIndex});
    }
}

// Reads the skinned positions as they stand, so the mesh's Update must have run for this pose.
void CTexturedParts::Render(IDraw& draw, const View& view, const CSkinnedMesh& mesh) {
    const auto vertices = mesh.Vertices();
    RenderAt(draw, view, vertices.size(), [vertices](std::size_t i) {
        return Point2D{vertices[i].skinnedX, vertices[i].skinnedY};
    });
}

void CTexturedParts::Render(IDraw& draw, const View& view, std::span<const Point2D> positions) {
    RenderAt(draw, view, positions.size(), [positions](std::size_t i) { return positions[i]; });
}

template <class Position>
void CTexturedParts::RenderAt(IDraw& draw, const View& view, std::size_t vertexCount,
                              Position position) {
    // Positions for another vertex count would not match the bound ranges, so nothing is drawn.
    if (parts_.empty() || vertexCount != vertexCount_) return;
    float width = 0.0f;
    float height = 0.0f;
    draw.GetScreenSize(width, height);
    const ScreenPoint centre = ScreenCentre(width, height);
    // These spans look into the arrays written below; they stay valid because nothing here resizes
    // them.
    const std::span<const DrawVertex> all = vertices_;
    const std::span<const std::int32_t> indices = indices_;
    for (const Drawn& part : parts_) {
        for (std::size_t i = part.firstVertex; i < part.firstVertex + part.vertexCount; ++i) {
            const Point2D at = position(i);
            const ScreenPoint p = view.ToScreen(centre, at.x, at.y);
            vertices_[i].x = p.x;
            vertices_[i].y = p.y;
        }
        if (part.indexCount == 0) continue;
        draw.DrawTriangles(all.subspan(part.firstVertex, part.vertexCount),
                           indices.subspan(part.firstIndex, part.indexCount), part.texture,
                           part.blend);
    }
}
