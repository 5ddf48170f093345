#pragma once

#include <span>

#include "skm/Export.h"
#include "skm/anim/Clip.h"
#include "skm/anim/PartPose.h"
#include "skm/anim/Sampler.h"
#include "skm/skeleton/Bone.h"

namespace skm {

// One clip's look at one moment, sampled the one way every character
// samples it: the player's (CAnimationPlayer) and each instance of a shared
// character (CCharacterInstance) alike. `at` is a time within the clip
// (ClipTime). The bones go from `rest` through `cursor` (reset for this
// clip) into `bones`, rest's size; each constraint's mix the clip keys into
// `mixes` (NaN first, and where it keys none); and, where `partRest` is not
// empty, the parts into `parts` (sized for them: RestParts). False where
// SampleClip or SampleParts refused its spans, which then hold what they
// held. Allocates nothing.
SKM_EXPORT bool SampleClipPose(const Clip& clip, double at, std::span<const BoneLocal> rest,
                               ClipCursor& cursor, std::span<BoneLocal> bones,
                               std::span<float> mixes, std::span<const PartRest> partRest,
                               PartsPose& parts);

}  // namespace skm
