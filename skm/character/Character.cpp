#include "skm/character/Character.h"

#include <algorithm>

#include "skm/anim/Sampler.h"

namespace skm {

void CCharacter::Reset(CSkinnedMesh& mesh, const CSkeleton& skeleton,
                       std::span<const BoneSetup> rest, std::span<const Clip> clips,
                       std::span<const IkConstraint> constraints, std::span<const PartRest> parts) {
    mesh.Bind();
    mesh_ = &mesh;
    skeleton_ = &skeleton;
    clips_ = clips;
    constraints_ = constraints;
    rest_.assign(rest.size(), BoneLocal{});
    RestPose(rest, rest_);
    parts_.assign(parts.begin(), parts.end());
    deforms_ = Deforms(clips);
    timelines_ = 0;
    for (const Clip& clip : clips) timelines_ = std::max(timelines_, clip.timelines.size());
}

void CCharacter::Clear() {
    mesh_ = nullptr;
    skeleton_ = nullptr;
    clips_ = {};
    constraints_ = {};
    std::vector<BoneLocal>().swap(rest_);
    std::vector<PartRest>().swap(parts_);
    deforms_ = false;
    timelines_ = 0;
}

}  // namespace skm
