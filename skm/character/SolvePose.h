#pragma once

#include <span>

#include "skm/Export.h"
#include "skm/ik/IkConstraints.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

// A pose's constraints solved, the one way every character's frame solves
// them once its pose is set and before it is skinned: each instance of a
// shared character (CCharacterInstance::Update), and a character whose pose
// and constraints the caller holds (the viewer's own, posed by hand and by a
// player that crossfades). `ik`'s constraints are first switched and mixed
// as ApplyKeyedMixes(settings, keyed, ...) has them (`settings` may be
// `ik`'s own), then solved on `pose`, whose transforms follow. Constraints
// carry what they last wrote from call to call (CIkConstraints::Apply), so
// one `ik` solves one pose. Nothing for no constraints. Allocates nothing.
SKM_EXPORT void SolvePose(std::span<const IkConstraint> settings, std::span<const float> keyed,
                          CIkConstraints& ik, CSkeleton& pose);

}  // namespace skm
