#pragma once

#include <span>

#include "skm/mesh/SkinnedMesh.h"
#include "viewer/draw/IDraw.h"
#include "viewer/draw/MeshLook.h"
#include "viewer/draw/View.h"

namespace skm {

// A skinned mesh as the viewer shows it, through `draw`, every point mapped
// through `view`: every edge (CSkinnedMesh::Edges) as a dark cyan line,
// then one 5 x 5 pixel cyan square per vertex, as `look` has them. Asks for
// the screen size once. Allocates nothing.

// The vertices where the mesh's last Update put them: the mesh is not
// updated here.
void DrawMesh(IDraw& draw, const CSkinnedMesh& mesh, const MeshLook& look, const View& view);
// The same with skinned positions another pose gave (SkinInto's), one per
// vertex; nothing when they are not the mesh's size.
void DrawMesh(IDraw& draw, const CSkinnedMesh& mesh, const MeshLook& look, const View& view,
              std::span<const Point2D> positions);

}  // namespace skm
