/*
 * Draws a mesh's edges and vertex squares from skinned positions that are already computed. Both
 * public overloads wrap their positions in a callable and hand it to one shared routine, which
 * maps each point through the view and passes it to the drawer. Edges go first, so the squares lie
 * over them.
 */
#include "viewer/draw/DrawMesh.h"

namespace skm {

namespace {

// In screen pixels and applied after the view's mapping, so the squares keep their size at any
// zoom.
constexpr float kVertexHalfExtent = 2.5f;
constexpr std::uint32_t kCyan = 0xFF00FFFF;
constexpr std::uint32_t kEdgeColour = 0xFF007F7F;  // cyan at half strength

template <class Position>
void DrawAt(IDraw& draw, const CSkinnedMesh& mesh, const MeshLook& look, const View& view,
            Position position) {
    float width = 0.0f;
    float height = 0.0f;
    draw.GetScreenSize(width, height);
    const ScreenPoint centre = ScreenCentre(width, height);
    if (look.edges) {
        for (const CSkinnedMesh::Edge& e : mesh.Edges()) {
            const Point2D a = position(static_cast<std::size_t>(e.a));
            const Point2D b = position(static_cast<std::size_t>(e.b));
            const ScreenPoint pa = view.ToScreen(centre, a.x, a.y);
            const ScreenPoint pb = view.ToScreen(centre, b.x, b.y);
            draw.DrawLine(pa.x, pa.y, pb.x, pb.y, kEdgeColour);
        }
    }
    if (!look.vertices) return;
    const std::size_t count = mesh.SkinnedPositions().size();
    // Colours are looked up by vertex index, so a list of any other length, an empty one included,
    // is ignored and the squares fall back to cyan.
    const bool coloured = look.vertexColours.size() == count;
    for (std::size_t i = 0; i < count; ++i) {
        const Point2D v = position(i);
        const ScreenPoint p = view.ToScreen(centre, v.x, v.y);
        draw.DrawRect(p.x, p.y, kVertexHalfExtent, kVertexHalfExtent,
                      coloured ? look.vertexColours[i] : kCyan);
    }
}

}  // namespace

void DrawMesh(IDraw& draw, const CSkinnedMesh& mesh, const MeshLook& look, const View& view) {
    const std::span<const Point2D> positions = mesh.SkinnedPositions();
    DrawAt(draw, mesh, look, view, [positions](std::size_t i) { return positions[i]; });
}

void DrawMesh(IDraw& draw, const CSkinnedMesh& mesh, const MeshLook& look, const View& view,
              std::span<const Point2D> positions) {
    // The shared routine takes its vertex count and edge indices from the mesh, so a shorter span
    // would be read past its end.
    if (positions.size() != mesh.SkinnedPositions().size()) return;
    DrawAt(draw, mesh, look, view, [positions](std::size_t i) { return positions[i]; });
}

}  // namespace skm
