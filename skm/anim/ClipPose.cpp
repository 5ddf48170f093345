/*
 * Samples a clip's bones, mixes and, if wanted, parts at one time into the caller's buffers.
 */
#include "skm/anim/ClipPose.h"

#include <algorithm>
#include <limits>

namespace skm {

bool SampleClipPose(const Clip& clip, double at, std::span<const BoneLocal> rest,
                    ClipCursor& cursor, std::span<BoneLocal> bones, std::span<float> mixes,
                    std::span<const PartRest> partRest, PartsPose& parts) {
    std::fill(mixes.begin(), mixes.end(), std::numeric_limits<float>::quiet_NaN());
    bool sampled = SampleClip(clip, at, rest, bones, &cursor, mixes);
    // SampleParts stands left of the && so that it runs even when the bones failed.
    if (!partRest.empty()) sampled = SampleParts(clip, at, partRest, parts) && sampled;
    return sampled;
}

}  // namespace skm
