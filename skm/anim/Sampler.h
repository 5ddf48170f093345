#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "skm/Export.h"
#include "skm/anim/Clip.h"
#include "skm/anim/PartPose.h"
#include "skm/anim/Pose.h"
#include "skm/anim/SegmentLanes.h"
#include "skm/skeleton/HeapBlock.h"

namespace skm {

// Where each of a clip's timelines was last sampled, its segment decoded
// (SegmentLanes): a clip played forward reads a key only when its time
// passes one, and each curve's solve starts where the last ended. Only a
// shortcut: the pose never depends on it.
class SKM_EXPORT ClipCursor {
public:
    // Room for `clip`'s timelines, none of them decoded yet.
    void Reset(const Clip& clip);
    // Room for clips of up to `timelines` timelines, so that no Reset for
    // one of them allocates.
    void Reserve(std::size_t timelines) { lanes_.reserve(Blocks(timelines)); }
    // The heap that room takes.
    static std::size_t HeapBytes(std::size_t timelines) {
        return HeapBlockBytes<SegmentLanes>(Blocks(timelines));
    }

private:
    friend bool SampleClip(const Clip&, double, std::span<const BoneLocal>, std::span<BoneLocal>,
                           ClipCursor*, std::span<float>);
    static std::size_t Blocks(std::size_t timelines) {
        return (timelines + SegmentLanes::kLanes - 1) / SegmentLanes::kLanes;
    }
    // Each timeline's segment, decoded when the time leaves the last, eight
    // timelines a block: where the next search starts and each curve's
    // solve starts (the parameter where the last ended).
    std::vector<SegmentLanes> lanes_;
    std::size_t timelines_ = 0;
    // The timelines they were decoded from: another clip's (a cursor reset
    // for one clip and given another of as many timelines) are decoded
    // again. A clip whose keys change in place needs a Reset.
    const Timeline* clip_ = nullptr;
};

// The time within the clip that a playing time means: for a loop, wrapped
// into [0, duration) (the duration itself is the start again); otherwise
// held within [0, duration].
SKM_EXPORT double ClipTime(const Clip& clip, double time, bool loop);

// The pose at `time`, a time within the clip: bones the clip does not name
// keep their `rest` values, the others take rest + rotation, rest +
// translation and rest x scale at that time. Before a timeline's first key
// it holds that key's value, after its last the last's. A pure function of
// (clip, time, rest); `cursor` (reset for this clip) only makes it faster.
// A constraint's keyed mix goes to `mixes` (where given and long enough).
// `out` must be `rest`'s size and `cursor` (where given) reset for this
// clip: otherwise it returns false and writes nothing.
SKM_EXPORT bool SampleClip(const Clip& clip, double time, std::span<const BoneLocal> rest,
                           std::span<BoneLocal> out, ClipCursor* cursor = nullptr,
                           std::span<float> mixes = {});

// The parts at `time`, a time within the clip: each part the clip does not
// name keeps its rest look and no offsets; the others take each keyed
// channel's value at that time, held before the first key and after the
// last. A deform's offsets go to the part's run of `out.offsets`. The draw
// order is the clip's key's at that time (the first key's before it), or
// the rig's where the clip keys none. Timelines naming a part outside
// `parts`, a deform another size than its part, and a draw order of
// another count of parts are passed over. Allocates nothing. `out` must be
// sized for `parts` (RestParts): otherwise it returns false and writes nothing.
SKM_EXPORT bool SampleParts(const Clip& clip, double time, std::span<const PartRest> parts,
                            PartsPose& out);

// One timeline's value (a, b) at `time`: the search written plainly, a
// binary search for the key every time. What SampleClip must equal. A
// timeline without keys returns false and leaves `a` and `b` as they are.
SKM_EXPORT bool SampleTimeline(const Timeline& timeline, double time, float& a, float& b);

}  // namespace skm
