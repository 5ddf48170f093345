#pragma once

#include <cstdint>
#include <vector>

#include "skm/mesh/MeshVertex.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/rig/Rig.h"
#include "skm/skeleton/Matrix2D.h"

namespace skm {

// A vertex as it was before an edit changed it.
struct VertexChange {
    std::uint32_t index;
    MeshVertex vertex;
};

// A vertex's bind position before an edit bound it again.
struct MovedVertex {
    std::uint32_t index;
    float x;
    float y;
};

// Each bone's skinning transform at rest (its world matrix times its inverse
// bind matrix), which carries a bind position to where the vertex shows at
// rest.
std::vector<Matrix2D> RestSkinning(const Rig& rig);

// Each bone's world matrix at rest.
std::vector<Matrix2D> RestWorld(const Rig& rig);

// Binds again the vertices that showed at rest through `before` (the
// transforms RestSkinning gave before the bones changed) so that they show
// at rest where they did, now that the bones are as the rig has them; their
// weights stay. `before` is indexed by the bones' current indices. Each
// vertex moved is appended to `moved` as it was. A vertex whose bones'
// blended transform cannot be inverted keeps its bind position. Vertices
// bound in the bones' world frame (BindFrame::World) show at rest where
// they are bound whatever the bones do, and are left alone.
void RebindAtRest(Rig& rig, const std::vector<Matrix2D>& before, std::vector<MovedVertex>& moved);

// The transform that carries a vertex's bind position to where it shows at
// rest, its bones' `skinning` (RestSkinning) blended by its weights as the
// mesh blends them: their weighted sum, or for dual-complex skinning, where
// every one of them is rigid, their rotations and translations blended.
// The identity for a vertex with no influence.
Matrix2D BlendedAtRest(const MeshVertex& vertex, const std::vector<Matrix2D>& skinning,
                       SkinningMethod method);

// Where a vertex shows at rest through `skinning`.
Point2D ShownAtRest(const MeshVertex& vertex, const std::vector<Matrix2D>& skinning,
                    SkinningMethod method);

// The bind position that shows the vertex at `shown` at rest through
// `skinning`; false where its blended transform cannot be inverted.
bool BindShowing(const MeshVertex& vertex, const std::vector<Matrix2D>& skinning,
                 SkinningMethod method, Point2D shown, Point2D& bind);

// Puts back what RebindAtRest moved, newest first.
void RestorePositions(Rig& rig, const std::vector<MovedVertex>& moved);

// Puts back the vertices an edit changed, newest first.
void RestoreVertices(Rig& rig, const std::vector<VertexChange>& changed);

}  // namespace skm
