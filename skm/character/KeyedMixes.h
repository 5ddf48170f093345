#pragma once

#include <span>

#include "skm/Export.h"
#include "skm/ik/IkConstraints.h"

namespace skm {

// The constraints one pose is solved with: each switched on or off as
// `settings` has it, and mixed as the clip keys it at that moment (`keyed`,
// one per constraint, NaN where the clip keys none) or else as `settings`
// mixes it. Constraints past either span's end are left as they are.
// `settings` and `solved` may be the same constraints, which then keep the
// last mix a clip keyed. Allocates nothing.
SKM_EXPORT void ApplyKeyedMixes(std::span<const IkConstraint> settings,
                                std::span<const float> keyed, std::span<IkConstraint> solved);

}  // namespace skm
