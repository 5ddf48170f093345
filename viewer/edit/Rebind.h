#pragma once

#include <cstdint>
#include <vector>

#include "skm/mesh/MeshVertex.h"
#include "skm/rig/Rig.h"
#include "skm/skeleton/Matrix2D.h"

namespace skm {

// A vertex as it was before an edit changed it.
struct VertexChange {
    std::uint32_t index;
    MeshVertex vertex;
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
// vertex changed is appended to `changed` as it was. A vertex whose bones'
// blended transform cannot be inverted keeps its bind position.
void RebindAtRest(Rig& rig, const std::vector<Matrix2D>& before,
                  std::vector<VertexChange>& changed);

// Puts back the vertices RebindAtRest (or another edit) changed.
void RestoreVertices(Rig& rig, const std::vector<VertexChange>& changed);

}  // namespace skm
