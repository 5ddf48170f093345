/*
 * Copies `enabled` and the chosen `mix` into each solved constraint by index, leaving bones,
 * target and bend alone.
 */
#include "skm/character/KeyedMixes.h"

#include <cmath>

namespace skm {

void ApplyKeyedMixes(std::span<const IkConstraint> settings, std::span<const float> keyed,
                     std::span<IkConstraint> solved) {
    for (std::size_t k = 0; k < solved.size() && k < settings.size(); ++k) {
        // Read before written: the two may be one.
        const bool enabled = settings[k].enabled;
        // Past the end of `keyed` counts as unkeyed; a keyed 0 still overrides.
        const float mix = k < keyed.size() && !std::isnan(keyed[k]) ? keyed[k] : settings[k].mix;
        solved[k].enabled = enabled;
        solved[k].mix = mix;
    }
}

}  // namespace skm
