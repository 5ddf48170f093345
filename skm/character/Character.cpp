/*
 * Ties a mesh, skeleton, clips and constraints into one character that instances read. Reset
 * empties it before checking its arguments, so a refusal cannot leave the previous character
 * behind. The rest pose and parts are copied; the others are kept as pointers or spans. Until a
 * Reset succeeds, the accessors return static empty objects.
 */
#include "skm/character/Character.h"

#include <algorithm>

#include "skm/anim/Sampler.h"

namespace skm {

namespace {

// What an empty character shows: nothing.
const CSkeleton& NoSkeleton() {
    static const CSkeleton none{std::span<const BoneSetup>{}};
    return none;
}
const CSkinnedMesh& NoMesh() {
    static const CSkinnedMesh none{NoSkeleton(), std::span<const MeshVertex>{}};
    return none;
}

}  // namespace

bool CCharacter::Reset(CSkinnedMesh& mesh, const CSkeleton& skeleton,
                       std::span<const BoneSetup> rest, std::span<const Clip> clips,
                       std::span<const IkConstraint> constraints, std::span<const PartRest> parts) {
    Clear();
    // Skeletons are compared by address, so an equal copy is refused.
    if (skeleton.Bones().empty() || rest.size() != skeleton.Bones().size() ||
        &mesh.Skeleton() != &skeleton) {
        return false;
    }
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
    // Clips of 3, 7 and 5 timelines give 7; no clips give 0.
    for (const Clip& clip : clips) timelines_ = std::max(timelines_, clip.timelines.size());
    return true;
}

const CSkinnedMesh& CCharacter::Mesh() const { return mesh_ != nullptr ? *mesh_ : NoMesh(); }

const CSkeleton& CCharacter::Skeleton() const {
    return skeleton_ != nullptr ? *skeleton_ : NoSkeleton();
}

void CCharacter::Clear() {
    mesh_ = nullptr;
    skeleton_ = nullptr;
    clips_ = {};
    constraints_ = {};
    // Swapping with a temporary releases the storage, where clear() would keep the capacity.
    std::vector<BoneLocal>().swap(rest_);
    std::vector<PartRest>().swap(parts_);
    deforms_ = false;
    timelines_ = 0;
}

}  // namespace skm
