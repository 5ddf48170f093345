#include "viewer/app/SceneCrowd.h"

#include <algorithm>
#include <cmath>

#include "viewer/app/Scene.h"

namespace skm {

// It reads g_mesh and g_skeleton only while it is reset or updated, never as
// it is destroyed, so it may go before or after them.
CCrowd g_crowd;

namespace {

// The crowd's cells: a character's bounds and a quarter more each way.
constexpr float kCrowdSpacing = 1.25f;
Point2D g_crowdSpacing = {1.0f, 1.0f};

}  // namespace

std::size_t CrowdBytesEach(const Rig& rig) {
    CCrowd::Cost cost;
    cost.bones = rig.bones.size();
    cost.usedBones = CSkinnedMesh::UsedBones(rig.vertices).size();
    cost.vertices = rig.vertices.size();
    cost.influences = CSkinnedMesh::InfluenceSlots(rig.vertices);
    cost.parts = rig.parts.size();
    cost.constraints = rig.ik;
    cost.deforms = Deforms(rig.clips);
    // Every bone's scale, once a clip or the rest pose scales one.
    for (const BoneSetup& b : rig.bones) cost.scaled |= b.scaleX != 1.0f || b.scaleY != 1.0f;
    for (const BoneSetup& b : rig.bones) cost.lengths |= b.length >= 0.0f;
    for (const BoneSetup& b : rig.bones) cost.apart |= ComposedApart(b);
    for (const Clip& clip : rig.clips) {
        cost.timelines = std::max(cost.timelines, clip.timelines.size());
        for (const Timeline& t : clip.timelines) cost.scaled |= t.channel == Channel::Scale;
        cost.apart |= KeysSkew(clip);
    }
    return CCrowd::BytesEach(cost);
}

void MakeCrowd(int characters) {
    if (characters <= 1) {
        g_crowd.Reset(g_mesh, g_skeleton, {}, {}, {}, 0);
        return;
    }
    const Rig& rig = CurrentRig();
    const WorldBounds& bounds = CurrentRigBounds();
    const float width = bounds.empty ? 0.0f : bounds.maxX - bounds.minX;
    const float height = bounds.empty ? 0.0f : bounds.maxY - bounds.minY;
    // A character with no extent still gets a cell a unit wide, as does one
    // whose cell would pass a float (the rig loaded with a warning).
    const auto cell = [](float extent) {
        const float spaced = extent * kCrowdSpacing;
        return extent > 0.0f && std::isfinite(spaced) ? spaced : 1.0f;
    };
    g_crowdSpacing = {cell(width), cell(height)};
    g_crowd.Reset(g_mesh, g_skeleton, rig.bones, rig.clips, rig.ik,
                  static_cast<std::size_t>(characters - 1), PartsAtRest(rig));
}

Point2D CrowdOffset(std::size_t instance) {
    return CrowdCell(instance + 1, g_crowd.Size() + 1, g_crowdSpacing);
}

}  // namespace skm
