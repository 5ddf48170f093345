#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "skm/rig/Rig.h"
#include "viewer/edit/Rebind.h"
#include "viewer/weights/AutoWeights.h"
#include "viewer/weights/WeightBrush.h"

namespace skm {

// The edits that rig a picture: a part meshed from its picture's outline,
// weights made from the bones, and the weight brush. Each works on where the
// part shows at rest (world units), and binds its vertices again so that the
// picture at rest stays where it is.

// An image part's quad or mesh replaced by the mesh of its picture's opaque
// pixels (MeshFromImage), laid where the picture shows now: the map from the
// picture to the world is the one the part's vertices give. A part bound
// whole to a bone stays bound to it; otherwise each new vertex takes the
// weights of the old vertex nearest it on the picture.
struct MeshPartFromImage {
    std::int32_t part = -1;
    float threshold = 0.5f;  // alpha 0 to 1 a pixel needs
    float tolerance = 0.5f;  // pixels the outline may stray
    float spacing = 0.0f;    // the longest edge in pixels, or 0 for a tenth of the picture

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    // The part's run before the edit: its vertices, its triangles (corners
    // counted from its first vertex) and its picture positions.
    std::vector<MeshVertex> oldVertices{};
    std::vector<MeshTriangle> oldTriangles{};
    std::vector<TexCoord> oldUv{};
    std::vector<MeshVertex> newVertices{};  // what Apply made, kept so that a redo is exact
    std::vector<MeshTriangle> newTriangles{};
    std::vector<TexCoord> newUv{};
};

// Weights computed for the parts listed (or every part, when none is) from
// the bones listed (or every bone): ComputeAutoWeights over each part's mesh
// as it shows at rest, the bones as segments from their joints to their ends.
struct AutoWeights {
    std::vector<std::int32_t> parts{};
    std::vector<std::int32_t> bones{};
    WeightMethod method = WeightMethod::Heat;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    std::vector<VertexChange> changed{};
    std::vector<std::pair<std::int32_t, std::int32_t>> oldPartBones{};  // part, its bone before
};

// Where one dab of a stroke falls, in world units at rest.
struct WeightDab {
    float x = 0.0f;
    float y = 0.0f;
};

// One stroke of the weight brush on a part (ApplyStroke): its dabs in turn,
// each painting `bone` by `mode`, the bones in `locked` kept as they are.
struct PaintWeights {
    std::int32_t part = -1;
    std::int32_t bone = 0;
    BrushMode mode = BrushMode::Add;
    float radius = 1.0f;    // world units, above 0
    float strength = 0.5f;  // 0 to 1
    float value = 1.0f;     // Replace's weight, 0 to 1
    std::vector<WeightDab> dabs{};
    std::vector<std::int32_t> locked{};

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;

    std::vector<VertexChange> changed{};
    std::int32_t oldPartBone = -1;
};

}  // namespace skm
