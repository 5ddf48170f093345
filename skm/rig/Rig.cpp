/*
 * Builds the rig shown when none is given and answers small questions about a Rig, resting on its
 * layout: the rig's own vertices and triangles come first, so the first part's start is their
 * count.
 */
#include "skm/rig/Rig.h"

#include <iterator>

#include "skm/mesh/SkinnedMesh.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

Rig BuiltInRig() {
    Rig rig;
    rig.bones.assign(std::begin(REST_POSE), std::end(REST_POSE));
    rig.boneNames.resize(rig.bones.size());
    rig.vertices = CSkinnedMesh::BuiltInVertices();
    return rig;
}

int FindBone(const Rig& rig, const std::string& name) {
    for (std::size_t i = 0; i < rig.boneNames.size(); ++i) {
        if (!name.empty() && rig.boneNames[i] == name) return static_cast<int>(i);
    }
    return -1;
}

std::size_t OwnVertices(const Rig& rig) {
    return rig.parts.empty() ? rig.vertices.size() : rig.parts.front().firstVertex;
}

std::size_t OwnTriangles(const Rig& rig) {
    return rig.parts.empty() ? rig.triangles.size() : rig.parts.front().firstTriangle;
}

std::vector<PartRest> PartsAtRest(const Rig& rig) {
    std::vector<PartRest> parts;
    parts.reserve(rig.parts.size());
    for (const MeshPart& part : rig.parts) {
        // One texture coordinate goes with each vertex, so uv's size is the part's vertex count; a
        // hidden part rests at image -1.
        parts.push_back({part.firstVertex, static_cast<std::uint32_t>(part.uv.size()), part.tint,
                         part.hidden ? -1 : part.image});
    }
    return parts;
}

}  // namespace skm
