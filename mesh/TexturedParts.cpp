#include "mesh/TexturedParts.h"

#include <algorithm>

void CTexturedParts::Bind(std::span<const MeshPart> parts, std::span<const Texture> textures,
                          std::size_t vertexCount) {
    parts_.clear();
    uv_.assign(vertexCount, TexCoord{0.0f, 0.0f});
    screen_.assign(vertexCount, ScreenPoint{0.0f, 0.0f});
    for (const MeshPart& part : parts) {
        const bool known =
            part.image >= 0 && static_cast<std::size_t>(part.image) < textures.size();
        const Texture texture = known ? textures[static_cast<std::size_t>(part.image)] : Texture{};
        // The part's coordinates run across its region; the engine's across
        // the whole texture.
        const double left = part.hasRegion ? part.region.x : 0;
        const double top = part.hasRegion ? part.region.y : 0;
        const double width = part.hasRegion ? part.region.width : texture.width;
        const double height = part.hasRegion ? part.region.height : texture.height;
        for (std::size_t i = 0; i < part.uv.size(); ++i) {
            const std::size_t vertex = part.firstVertex + i;
            if (vertex >= vertexCount) break;
            uv_[vertex] =
                texture.width > 0 && texture.height > 0
                    ? TexCoord{static_cast<float>((left + part.uv[i].u * width) / texture.width),
                               static_cast<float>((top + part.uv[i].v * height) / texture.height)}
                    : part.uv[i];
        }
        parts_.push_back({texture.handle, part.tint, part.blend, part.firstVertex,
                          static_cast<std::uint32_t>(part.uv.size()), part.firstTriangle,
                          part.triangleCount});
    }
}

void CTexturedParts::Render(IDraw& draw, const View& view, const CSkinnedMesh& mesh) {
    const auto vertices = mesh.Vertices();
    const auto triangles = mesh.Triangles();
    if (parts_.empty() || vertices.size() != screen_.size()) return;
    float width = 0.0f;
    float height = 0.0f;
    draw.GetScreenSize(width, height);
    const ScreenPoint centre = ScreenCentre(width, height);
    for (const Drawn& part : parts_) {
        const std::size_t end =
            std::min<std::size_t>(part.firstVertex + part.vertexCount, vertices.size());
        for (std::size_t i = part.firstVertex; i < end; ++i) {
            screen_[i] = view.ToScreen(centre, vertices[i].skinnedX, vertices[i].skinnedY);
        }
        const std::size_t last =
            std::min<std::size_t>(part.firstTriangle + part.triangleCount, triangles.size());
        for (std::size_t t = part.firstTriangle; t < last; ++t) {
            DrawVertex corners[3];
            bool inside = true;
            for (int k = 0; k < 3; ++k) {
                const auto v = static_cast<std::size_t>(triangles[t].v[k]);
                inside = inside && v >= part.firstVertex && v < end;
                if (inside)
                    corners[k] = {screen_[v].x, screen_[v].y, part.tint, uv_[v].u, uv_[v].v};
            }
            if (inside) draw.DrawTriangle(corners, part.texture, part.blend);
        }
    }
}
