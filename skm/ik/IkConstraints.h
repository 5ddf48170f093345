#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "skm/Export.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

// A constraint of a rig: one bone aimed at a target bone's joint, or a
// parent and its child solved by the law of cosines so that the child's end
// reaches it; `mix` says how far the solved angles replace the posed ones.
// The bend's sense is the chain's own: mirrored by a negative scale above
// it, the chain bends as the mirror image of itself unflipped.
struct IkConstraint {
    std::string name;
    std::int32_t bones[2] = {-1, -1};  // one bone, or a parent and its child
    int count = 1;
    std::int32_t target = -1;  // a bone outside the chain, never below its first bone
    int bend = 1;              // +1 bends counter-clockwise at the child's joint, -1 clockwise
    float mix = 1.0f;          // 0 to 1
    bool enabled = true;
};

// A rig's constraints applied to a pose, in their order, after the pose is
// set and before the mesh is skinned. The pose stays the caller's: each
// application starts from the angles posed (by a clip, a key, a slider or
// the mouse) rather than from the last solution, so a mix below 1 holds
// where it is put instead of creeping to the target frame after frame. A
// constrained bone's angle is taken as posed anew whenever it is not the
// angle the last application left there. Sized once, it allocates nothing.
class SKM_EXPORT CIkConstraints {
public:
    void Reset(std::span<const IkConstraint> constraints);
    // The heap Reset(constraints) takes: the constraints, their names where
    // a name is too long to be held in place, and two angles and a place in
    // the list of those put back for each of their bones.
    static std::size_t HeapBytes(std::span<const IkConstraint> constraints);
    std::span<IkConstraint> Constraints() { return constraints_; }
    std::span<const IkConstraint> Constraints() const { return constraints_; }
    bool Empty() const { return constraints_.empty(); }

    // Solves every enabled constraint on `skeleton`, in order, and
    // recomputes its transforms. Whatever the constraints name, in every
    // build: a constraint of a count other than 1 or 2, or whose first bone
    // or target is past the skeleton's bones, is passed over; a child past
    // them leaves its parent aimed alone.
    void Apply(CSkeleton& skeleton);

private:
    std::vector<IkConstraint> constraints_;
    // Per constraint, per bone: the angle posed, and the angle written.
    std::vector<float> posed_;
    std::vector<float> written_;
    // The bones an application has put back to their posed angles.
    std::vector<std::size_t> restored_;
};

}  // namespace skm
