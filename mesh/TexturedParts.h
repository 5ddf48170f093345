#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "draw/IDraw.h"
#include "draw/View.h"
#include "mesh/MeshPart.h"
#include "mesh/SkinnedMesh.h"

// A mesh's parts as drawn: each part's triangles with its texture, in the
// parts' order, where the mesh's vertices were skinned to last.
class CTexturedParts {
public:
    // An image as the engine holds it.
    struct Texture {
        std::uint32_t handle = 0;  // 0: none, the part drawn in its tint alone
        int width = 0;
        int height = 0;
    };

    // Takes the parts of a mesh of `vertexCount` vertices, and one texture per
    // image the parts name. Every part's vertices and triangles must lie
    // within the mesh's; a part naming no texture is drawn without one.
    void Bind(std::span<const MeshPart> parts, std::span<const Texture> textures,
              std::size_t vertexCount);

    bool Empty() const { return parts_.empty(); }

    // Draws every part, each vertex mapped through `view`, with what `mesh`
    // holds now: it is not updated here. Allocates nothing.
    void Render(IDraw& draw, const View& view, const CSkinnedMesh& mesh);

private:
    struct Drawn {
        std::uint32_t texture;
        std::uint32_t tint;
        DrawBlend blend;
        std::uint32_t firstVertex;
        std::uint32_t vertexCount;
        std::uint32_t firstTriangle;
        std::uint32_t triangleCount;
    };
    std::vector<Drawn> parts_;
    std::vector<TexCoord> uv_;         // per mesh vertex: across its texture
    std::vector<ScreenPoint> screen_;  // per mesh vertex: where this frame draws it
};
