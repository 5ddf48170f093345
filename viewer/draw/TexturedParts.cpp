/*
 * Keeps a mesh's parts ready to draw, so that a frame has little left to do but place vertices on
 * the screen. Bind builds the shared arrays: vertices with tint and texture coordinates, indices,
 * and the drawing order. Look changes tints, images and order in place, and Render writes screen
 * positions into the same vertices and issues one DrawTriangles per shown part. Bind comes first,
 * since the other two check their input's size against what it stored and return without effect on
 * a mismatch.
 */
#include "viewer/draw/TexturedParts.h"

#include <algorithm>

namespace skm {

void CTexturedParts::Bind(std::span<const MeshPart> parts, std::span<const Texture> textures,
                          std::size_t vertexCount, std::span<const MeshTriangle> triangles) {
    parts_.clear();
    indices_.clear();
    textures_.assign(textures.begin(), textures.end());
    vertexCount_ = vertexCount;
    vertices_.assign(vertexCount, DrawVertex{0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f});
    coordinates_.assign(vertexCount, TexCoord{0.0f, 0.0f});
    // A part skipped below keeps its -1 here, which is how Look tells that an order names a part
    // that is not drawn.
    drawnOf_.assign(parts.size(), -1);
    order_.clear();
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const MeshPart& part = parts[p];
        const std::size_t first = part.firstVertex;
        // The first test keeps the subtraction from wrapping. With 10 vertices, a part starting at
        // 8 with 3 coordinates is skipped, as 3 > 10 - 8.
        if (first > vertexCount || part.uv.size() > vertexCount - first) continue;
        std::copy(part.uv.begin(), part.uv.end(),
                  coordinates_.begin() + static_cast<std::ptrdiff_t>(first));
        const auto firstIndex = static_cast<std::uint32_t>(indices_.size());
        // The sum is made in size_t and cut to the triangles given, so a part reaching past the
        // end keeps those that exist.
        const std::size_t last = std::min<std::size_t>(
            std::size_t{part.firstTriangle} + part.triangleCount, triangles.size());
        for (std::size_t t = part.firstTriangle; t < last; ++t) {
            const MeshTriangle& triangle = triangles[t];
            // One corner outside the part drops the whole triangle, so the indices stay in threes
            // and within the part's vertices.
            const bool inside =
                std::all_of(std::begin(triangle.v), std::end(triangle.v), [&](std::int32_t v) {
                    return v >= 0 && static_cast<std::size_t>(v) >= first &&
                           static_cast<std::size_t>(v) - first < part.uv.size();
                });
            if (!inside) continue;
            for (const std::int32_t v : triangle.v) {
                // Counted from the part's first vertex because RenderAt hands over a subspan
                // starting there: vertex 12 of a part starting at 10 becomes 2.
                indices_.push_back(v - static_cast<std::int32_t>(first));
            }
        }
        Drawn drawn{static_cast<std::uint32_t>(p),
                    part.tint,
                    part.image,
                    !part.hidden,
                    part.hasRegion,
                    part.region,
                    0,
                    part.blend,
                    part.firstVertex,
                    static_cast<std::uint32_t>(part.uv.size()),
                    firstIndex,
                    static_cast<std::uint32_t>(indices_.size()) - firstIndex};
        drawn.texture = TextureOf(part.image).handle;
        // Look rewrites colours only where a tint differs from the stored one, so the first tint
        // has to be written here.
        for (std::size_t i = first; i < first + part.uv.size(); ++i)
            vertices_[i].colour = part.tint;
        MapCoordinates(drawn, part.image);
        drawnOf_[p] = static_cast<std::int32_t>(parts_.size());
        order_.push_back(static_cast<std::uint32_t>(parts_.size()));
        parts_.push_back(drawn);
    }
}

CTexturedParts::Texture CTexturedParts::TextureOf(std::int32_t image) const {
    // An image out of range gives a Texture of handle 0 and no size, which MapCoordinates takes as
    // a reason to leave the coordinates unscaled.
    const bool known = image >= 0 && static_cast<std::size_t>(image) < textures_.size();
    return known ? textures_[static_cast<std::size_t>(image)] : Texture{};
}

void CTexturedParts::MapCoordinates(const Drawn& part, std::int32_t image) {
    const Texture texture = TextureOf(image);
    // The part's coordinates run across its region; the engine's across
    // the whole texture.
    const double left = part.hasRegion ? part.region.x : 0;
    const double top = part.hasRegion ? part.region.y : 0;
    const double width = part.hasRegion ? part.region.width : texture.width;
    const double height = part.hasRegion ? part.region.height : texture.height;
    const bool sized = texture.width > 0 && texture.height > 0;
    for (std::size_t i = part.firstVertex; i < part.firstVertex + part.vertexCount; ++i) {
        // Read from coordinates_, not from the vertex, so that changing the image again starts
        // from the part's own coordinates and not from ones already mapped.
        const TexCoord uv = coordinates_[i];
        DrawVertex& v = vertices_[i];
        // With a region at x 64, 32 wide, on a texture 256 wide, u 0.5 becomes (64 + 0.5 * 32) /
        // 256 = 0.3125. Without a texture size there is nothing to divide by, and the coordinate
        // passes unchanged.
        v.u = sized ? static_cast<float>((left + uv.u * width) / texture.width) : uv.u;
        v.v = sized ? static_cast<float>((top + uv.v * height) / texture.height) : uv.v;
    }
}

void CTexturedParts::Look(std::span<const std::uint32_t> tints,
                          std::span<const std::int32_t> images,
                          std::span<const std::int32_t> order) {
    // Compared with the parts given to Bind, not with parts_, because the spans are indexed by
    // part.part, which still counts the parts left out.
    if (tints.size() != drawnOf_.size() || images.size() != drawnOf_.size()) return;
    if (order.empty()) {
        for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    } else if (order.size() == drawnOf_.size()) {
        std::size_t next = 0;
        for (const std::int32_t part : order) {
            const bool known = part >= 0 && static_cast<std::size_t>(part) < drawnOf_.size() &&
                               drawnOf_[static_cast<std::size_t>(part)] >= 0;
            // A repeated part takes another place in the order, so the bound is needed: with 3
            // parts given and 2 kept, the order 0, 0, 1 fills both places and its last entry is
            // dropped.
            if (known && next < order_.size()) {
                order_[next++] =
                    static_cast<std::uint32_t>(drawnOf_[static_cast<std::size_t>(part)]);
            }
        }
        // An order that left a part out draws the ones it named, only.
        for (std::size_t i = next; i < order_.size(); ++i) order_[i] = kNotDrawn;
    }
    for (Drawn& part : parts_) {
        const std::uint32_t tint = tints[part.part];
        if (tint != part.tint) {
            for (std::size_t i = part.firstVertex; i < part.firstVertex + part.vertexCount; ++i) {
                vertices_[i].colour = tint;
            }
            part.tint = tint;
        }
        const std::int32_t image = images[part.part];
        // From here on the image alone decides whether the part shows, replacing what Bind took
        // from `hidden`. A part being hidden keeps its old image, so showing that image again
        // needs no new mapping.
        part.shown = image >= 0;
        if (part.shown && image != part.image) {
            part.texture = TextureOf(image).handle;
            MapCoordinates(part, image);
            part.image = image;
        }
    }
}

void CTexturedParts::Render(IDraw& draw, const View& view, const CSkinnedMesh& mesh) {
    Render(draw, view, mesh.SkinnedPositions());
}

void CTexturedParts::Render(IDraw& draw, const View& view, std::span<const Point2D> positions) {
    RenderAt(draw, view, positions.size(), [positions](std::size_t i) { return positions[i]; });
}

template <class Position>
void CTexturedParts::RenderAt(IDraw& draw, const View& view, std::size_t vertexCount,
                              Position position) {
    // The count must match before any position is read, since the loop below asks for positions by
    // the bound mesh's vertex numbers.
    if (parts_.empty() || vertexCount != vertexCount_) return;
    float width = 0.0f;
    float height = 0.0f;
    draw.GetScreenSize(width, height);
    const ScreenPoint centre = ScreenCentre(width, height);
    // A view of vertices_ itself, so the positions written in the loop are seen by DrawTriangles;
    // vertices_ must not be resized while it is in use.
    const std::span<const DrawVertex> all = vertices_;
    const std::span<const std::int32_t> indices = indices_;
    for (const std::uint32_t drawn : order_) {
        if (drawn == kNotDrawn) continue;
        const Drawn& part = parts_[drawn];
        if (part.indexCount == 0 || !part.shown) continue;
        // Done per drawn part, so the vertices of hidden parts cost nothing and keep old screen
        // positions.
        for (std::size_t i = part.firstVertex; i < part.firstVertex + part.vertexCount; ++i) {
            const Point2D at = position(i);
            const ScreenPoint p = view.ToScreen(centre, at.x, at.y);
            vertices_[i].x = p.x;
            vertices_[i].y = p.y;
        }
        draw.DrawTriangles(all.subspan(part.firstVertex, part.vertexCount),
                           indices.subspan(part.firstIndex, part.indexCount), part.texture,
                           part.blend);
    }
}

}  // namespace skm
