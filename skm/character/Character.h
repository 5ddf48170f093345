#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "skm/Export.h"
#include "skm/anim/Clip.h"
#include "skm/anim/PartPose.h"
#include "skm/anim/Pose.h"
#include "skm/ik/IkConstraints.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/skeleton/Bone.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

// What every instance of one character shares and none changes: its
// skeleton as built (the bones, their inverse bind matrices), its mesh's
// bind data (bind and bone-local positions, influences, triangles), its
// rest pose, its clips, its constraints as set up, and its parts at rest.
// The skeleton, the mesh, the clips and the constraints are the caller's,
// read in place: they must outlive the character, and stay as they are
// while instances of it run (a mesh moved by its own Deform must have been
// Updated since, or instances skin nothing: CSkinnedMesh::SkinInto).
// Instances read the character from any number of threads at once; Reset
// it only while none runs.
class SKM_EXPORT CCharacter {
public:
    CCharacter() = default;
    // Instances hold the character's address.
    CCharacter(const CCharacter&) = delete;
    CCharacter& operator=(const CCharacter&) = delete;

    // The character whose mesh is `mesh`, skinned to `skeleton` (built by
    // Init; each instance gives its copy room for the scales and skews the
    // clips set), whose rest pose is `rest`. The mesh
    // is bound to the skeleton here. `parts`: the rig's parts, whose looks,
    // draw order and deforms each instance plays from its clip (copied);
    // none for a character whose instances keep every part at rest and
    // undeformed. A skeleton not built, a rest pose of another count of
    // bones than the skeleton's, or a mesh skinned to another skeleton is
    // refused in every build: it returns false and leaves the character
    // empty.
    bool Reset(CSkinnedMesh& mesh, const CSkeleton& skeleton, std::span<const BoneSetup> rest,
               std::span<const Clip> clips, std::span<const IkConstraint> constraints,
               std::span<const PartRest> parts = {});

    // No character, holding nothing of the last: instances of it must be
    // gone first.
    void Clear();
    // Whether Reset has given it a mesh since it was made or cleared.
    bool Empty() const { return mesh_ == nullptr; }

    // An empty character's are a skeleton of no bones and a mesh of no
    // vertices, so that an instance of it holds nothing and draws nothing.
    const CSkinnedMesh& Mesh() const;
    const CSkeleton& Skeleton() const;
    std::span<const BoneLocal> Rest() const { return rest_; }
    std::span<const Clip> Clips() const { return clips_; }
    std::span<const IkConstraint> Constraints() const { return constraints_; }
    std::span<const PartRest> Parts() const { return parts_; }
    // Whether a clip deforms (Deforms): each instance then holds offsets.
    bool ClipsDeform() const { return deforms_; }
    // The most timelines any clip has: an instance's cursor has room for them.
    std::size_t MostTimelines() const { return timelines_; }

private:
    const CSkinnedMesh* mesh_ = nullptr;
    const CSkeleton* skeleton_ = nullptr;
    std::span<const Clip> clips_;
    std::span<const IkConstraint> constraints_;
    std::vector<BoneLocal> rest_;
    std::vector<PartRest> parts_;
    bool deforms_ = false;
    std::size_t timelines_ = 0;
};

}  // namespace skm
