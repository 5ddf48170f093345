#pragma once

#include <span>
#include <vector>

#include "skm/Export.h"
#include "skm/anim/Clip.h"
#include "skm/anim/PartPose.h"
#include "skm/anim/Pose.h"
#include "skm/anim/Sampler.h"

namespace skm {

// Gives `skeleton` room for a scale per bone where one of `clips` scales,
// and for a skew where one skews, so that the first pose with a scale or a
// skew allocates nothing either.
SKM_EXPORT void PrepareForClips(std::span<const Clip> clips, CSkeleton& skeleton);

// Plays a rig's clips on its skeleton: one clip at a time, at a speed, looped
// or held at its end, paused and stepped, and switched with a crossfade from
// the pose on screen. Sized once for its rig, it allocates nothing while it
// plays, steps or fades.
class SKM_EXPORT CAnimationPlayer {
public:
    static constexpr float kDefaultMixSeconds = 0.2f;
    static constexpr float kMinSpeed = 0.1f;
    static constexpr float kMaxSpeed = 4.0f;
    static constexpr double kStepSeconds = 1.0 / 30.0;

    // No clips, nothing playing; `rest` and `clips` must outlive the player.
    // `constraints`: how many the rig has, whose mixes a clip may key.
    // `parts`: the rig's parts, whose looks and deforms a clip may key, over
    // a mesh of `vertexCount` vertices.
    void Reset(std::span<const BoneSetup> rest, std::span<const Clip> clips,
               std::size_t constraints = 0, std::span<const PartRest> parts = {},
               std::size_t vertexCount = 0);

    // The parts as the clip sets them at this moment (by the last ApplyTo),
    // or at rest (after Reset and Stop); and a count that moves on whenever
    // they are set, so that a caller hands them on only when they may have
    // changed.
    const PartsPose& Parts() const { return parts_; }
    std::uint64_t PartsSet() const { return partsSet_; }

    // Each constraint's mix as the clip keys it at this moment (by the last
    // ApplyTo), or NaN where it keys none.
    std::span<const float> ConstraintMixes() const { return mixes_; }

    // PrepareForClips with the player's clips.
    void Prepare(CSkeleton& skeleton) const;

    std::span<const Clip> Clips() const { return clips_; }
    bool HasClips() const { return !clips_.empty(); }
    // The clip in hand (-1 while none has been chosen), its time, and
    // whether it is playing.
    int Current() const { return current_; }
    double Time() const { return time_; }
    bool Playing() const { return playing_; }
    bool Fading() const { return fading_; }

    // Plays `clip` from `time`, fading from the skeleton's pose on screen to
    // it over the mix time (none when `fade` is false: the clip's own pose
    // at once).
    void Play(int clip, double time, const CSkeleton& onScreen, bool fade = true);
    // Pauses where it is, leaving the pose on screen alone (Seek to the time
    // to show it); playing again fades from the pose on screen.
    void Pause();
    void Resume(const CSkeleton& onScreen);
    // Stops at time 0, the clip still chosen; the pose is the caller's.
    void Stop();
    // One frame of 1/30 s forward or back, paused, at once.
    void Step(int frames);
    // The time in the current clip, kept paused or playing; no fade.
    void Seek(double time);

    // Whether a clip loops (from the file, switchable), the speed, the mix.
    bool loop = false;
    float speed = 1.0f;
    float mixSeconds = kDefaultMixSeconds;

    // Moves time on by `seconds` of real time (scaled by the speed) while
    // playing, and the fade by the same real time.
    void Advance(double seconds);

    // Whether there is a pose to set: a clip playing, or moved to another
    // time while paused. A paused clip leaves the pose on screen alone, so
    // that posing by hand holds.
    bool Posing() const { return current_ >= 0 && (playing_ || pending_); }
    // Sets the skeleton to the pose of this moment, when there is one: the
    // clip at its time, mixed with the pose it fades from.
    void ApplyTo(CSkeleton& skeleton);

private:
    void StartFade(const CSkeleton& onScreen);

    std::span<const BoneSetup> rest_;
    std::span<const Clip> clips_;
    int current_ = -1;
    double time_ = 0.0;
    bool playing_ = false;
    bool fading_ = false;
    bool pending_ = false;  // a time set while paused, not yet shown
    double faded_ = 0.0;    // real seconds into the fade
    std::vector<BoneLocal> restPose_;
    std::vector<BoneLocal> fadeFrom_;
    std::vector<BoneLocal> sampled_;
    std::vector<BoneLocal> mixed_;
    std::vector<float> mixes_;
    ClipCursor cursor_;
    std::vector<PartRest> partRest_;
    PartsPose parts_;
    PartsPose partsFrom_;  // the parts the fade starts from
    PartsPose partsSampled_;
    std::uint64_t partsSet_ = 0;
};

}  // namespace skm
