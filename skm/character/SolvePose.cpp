/*
 * Writes switches and mixes into the constraints `ik` holds, then solves, because Apply reads them
 * there.
 */
#include "skm/character/SolvePose.h"

#include "skm/character/KeyedMixes.h"

namespace skm {

void SolvePose(std::span<const IkConstraint> settings, std::span<const float> keyed,
               CIkConstraints& ik, CSkeleton& pose) {
    if (ik.Empty()) return;
    ApplyKeyedMixes(settings, keyed, ik.Constraints());
    ik.Apply(pose);
}

}  // namespace skm
