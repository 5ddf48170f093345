#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "skm/mesh/MeshPart.h"
#include "skm/mesh/MeshTriangle.h"
#include "skm/mesh/SkinnedMesh.h"
#include "viewer/draw/IDraw.h"
#include "viewer/draw/View.h"

namespace skm {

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

    // Takes the parts of a mesh of `vertexCount` vertices and these
    // triangles, and one texture per image the parts name; a part naming no
    // texture is drawn without one. A part's triangles that name a vertex
    // outside the part, and parts outside the mesh, are left out.
    void Bind(std::span<const MeshPart> parts, std::span<const Texture> textures,
              std::size_t vertexCount, std::span<const MeshTriangle> triangles);

    bool Empty() const { return parts_.empty(); }

    // Each part's tint and the image it shows (-1: the part is not drawn),
    // one of each per part given to Bind, as a clip sets them, and the
    // order they are drawn in (the parts by index, first drawn first; none
    // keeps the parts' own order); spans of another size are ignored, and
    // so are indices of no part. Only the parts whose look changed are
    // touched. Allocates nothing.
    void Look(std::span<const std::uint32_t> tints, std::span<const std::int32_t> images,
              std::span<const std::int32_t> order = {});

    // Draws every part, each vertex mapped through `view`, with what `mesh`
    // holds now: it is not updated here. A mesh of another size than the
    // one bound draws nothing. Allocates nothing.
    void Render(IDraw& draw, const View& view, const CSkinnedMesh& mesh);
    // The same with positions another pose gave (CSkinnedMesh::SkinInto's),
    // one per vertex.
    void Render(IDraw& draw, const View& view, std::span<const Point2D> positions);

private:
    template <class Position>
    void RenderAt(IDraw& draw, const View& view, std::size_t vertexCount, Position position);

    struct Drawn {
        std::uint32_t part;  // its index among the parts given to Bind
        std::uint32_t tint;
        std::int32_t image;  // the one its texture and coordinates are of
        bool shown;
        bool hasRegion;
        ImageRegion region;
        std::uint32_t texture;
        DrawBlend blend;
        std::uint32_t firstVertex;
        std::uint32_t vertexCount;
        std::uint32_t firstIndex;  // of indices_
        std::uint32_t indexCount;
    };
    std::size_t vertexCount_ = 0;
    std::vector<Drawn> parts_;
    // Per mesh vertex: its tint and where it is on its texture; the screen
    // position is filled in by each Render.
    std::vector<DrawVertex> vertices_;
    // Each part's triangles, by its vertices counted from its first.
    std::vector<std::int32_t> indices_;
    // What a look that changes needs of Bind's: the textures, and each part
    // vertex's place on its part's region.
    std::vector<Texture> textures_;
    std::vector<TexCoord> coordinates_;
    // Which of parts_ each part given to Bind is (-1: left out), one per
    // part given, and the order parts_ are drawn in.
    std::vector<std::int32_t> drawnOf_;
    std::vector<std::uint32_t> order_;
    static constexpr std::uint32_t kNotDrawn = ~std::uint32_t{0};

    // Maps `part`'s coordinates onto the texture of `image` (or none),
    // into vertices_.
    void MapCoordinates(const Drawn& part, std::int32_t image);
    // The texture of `image`, or none where there is none.
    Texture TextureOf(std::int32_t image) const;
};

}  // namespace skm
