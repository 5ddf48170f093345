/*
 * Keeps a clock for one clip and turns it into a pose on request. Play, Resume, Step and Seek set
 * the clock or its flags, Advance moves it on, and ApplyTo samples the clip there and writes the
 * skeleton, so a frame calls Advance and then ApplyTo. Reset must come first, since it sizes the
 * buffers the rest work in. The clock may run past the clip's end: ClipTime folds it back, and an
 * unlooped clip that has run out keeps playing_ set and holds its end.
 */
#include "skm/anim/Player.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "skm/anim/ClipPose.h"

namespace skm {

// Assigning a fresh player also puts loop, speed and mixSeconds back to their defaults, so a
// caller sets those after this.
void CAnimationPlayer::Reset(std::span<const BoneSetup> rest, std::span<const Clip> clips,
                             std::size_t constraints, std::span<const PartRest> parts,
                             std::size_t vertexCount) {
    *this = CAnimationPlayer{};
    mixes_.assign(constraints, std::numeric_limits<float>::quiet_NaN());
    rest_ = rest;
    clips_ = clips;
    restPose_.resize(rest.size());
    RestPose(rest, restPose_);
    fadeFrom_.resize(rest.size());
    sampled_.resize(rest.size());
    mixed_.resize(rest.size());
    // Room for the timelines of the largest clip, so that no switch allocates.
    std::size_t most = 0;
    for (const Clip& clip : clips) most = std::max(most, clip.timelines.size());
    cursor_.Reserve(most);
    partRest_.assign(parts.begin(), parts.end());
    RestParts(partRest_, vertexCount, parts_);
    // Copies of parts_ give the fade's buffers the same sizes, without which MixParts would refuse
    // them.
    partsFrom_ = parts_;
    partsSampled_ = parts_;
}

void PrepareForClips(std::span<const Clip> clips, CSkeleton& skeleton) {
    if (skeleton.Bones().empty()) return;
    for (const Clip& clip : clips) {
        for (const Timeline& timeline : clip.timelines) {
            if (timeline.channel == Channel::Scale) {
                skeleton.Scale(0);  // every bone's, at 1 until a pose sets them
            }
            if (timeline.channel == Channel::Skew) {
                skeleton.Skew(0);  // every bone's, at its rest skew
            }
        }
    }
}

void CAnimationPlayer::Prepare(CSkeleton& skeleton) const { PrepareForClips(clips_, skeleton); }

void CAnimationPlayer::StartFade(const CSkeleton& onScreen) {
    // Written so that a NaN mix time means no fade too. Past this test mixSeconds is above 0, and
    // ApplyTo divides by it.
    if (!(mixSeconds > 0.0f) || onScreen.Bones().size() != fadeFrom_.size()) {
        fading_ = false;
        return;
    }
    ReadPose(onScreen, fadeFrom_);
    partsFrom_ = parts_;  // the same sizes: nothing allocated
    fading_ = true;
    faded_ = 0.0;
}

void CAnimationPlayer::Play(int clip, double time, const CSkeleton& onScreen, bool fade) {
    if (clip < 0 || static_cast<std::size_t>(clip) >= clips_.size()) return;
    const Clip& chosen = clips_[static_cast<std::size_t>(clip)];
    // Replaying the clip in hand keeps a loop setting the caller has switched.
    if (clip != current_) loop = chosen.loop;
    current_ = clip;
    cursor_.Reset(chosen);
    time_ = std::max(time, 0.0);
    playing_ = true;
    // Keeps the new clip's pose due even when Pause comes before the next ApplyTo.
    pending_ = true;
    fading_ = false;
    if (fade) StartFade(onScreen);
}

void CAnimationPlayer::Pause() {
    playing_ = false;
    fading_ = false;
}

void CAnimationPlayer::Resume(const CSkeleton& onScreen) {
    if (current_ < 0) {
        Play(0, 0.0, onScreen);
        return;
    }
    playing_ = true;
    StartFade(onScreen);
}

void CAnimationPlayer::Stop() {
    RestParts(partRest_, parts_.offsets.size(), parts_);
    ++partsSet_;
    time_ = 0.0;
    playing_ = false;
    fading_ = false;
    pending_ = false;
}

void CAnimationPlayer::Step(int frames) {
    if (current_ < 0) return;
    playing_ = false;
    fading_ = false;
    const Clip& clip = clips_[static_cast<std::size_t>(current_)];
    const double end = static_cast<double>(clip.duration);
    // Folded into the clip first: an unlooped clip of 1 s with time_ at 5 steps back to 0.967,
    // where 4.967 would only be clamped to 1 again.
    double time = ClipTime(clip, time_, loop) + frames * kStepSeconds;
    if (loop && end > 0.0) {
        time = std::fmod(time, end);
        // fmod keeps the sign: one frame back from 0 in a loop of 1 s gives -0.033, which becomes
        // 0.967.
        if (time < 0.0) time += end;
    } else {
        time = std::clamp(time, 0.0, end);
    }
    time_ = time;
    pending_ = true;
}

void CAnimationPlayer::Seek(double time) {
    if (current_ < 0) return;
    time_ = std::max(time, 0.0);
    fading_ = false;
    pending_ = true;
}

void CAnimationPlayer::Advance(double seconds) {
    if (!playing_ || !(seconds > 0.0)) return;
    time_ += seconds * static_cast<double>(std::clamp(speed, kMinSpeed, kMaxSpeed));
    if (fading_) {
        // Not scaled by the speed: 0.1 s at speed 4 moves the clip by 0.4 s but the fade by 0.1 s.
        faded_ += seconds;
        if (faded_ >= static_cast<double>(mixSeconds)) fading_ = false;
    }
}

void CAnimationPlayer::ApplyTo(CSkeleton& skeleton) {
    // Returning before pending_ is cleared keeps the pose due for a skeleton of the right size.
    if (!Posing() || skeleton.Bones().size() != sampled_.size()) return;
    pending_ = false;
    const Clip& clip = clips_[static_cast<std::size_t>(current_)];
    const double clipTime = ClipTime(clip, time_, loop);
    if (fading_) {
        SampleClipPose(clip, clipTime, restPose_, cursor_, sampled_, mixes_, partRest_,
                       partsSampled_);
        const auto weight = static_cast<float>(faded_ / static_cast<double>(mixSeconds));
        MixPoses(fadeFrom_, sampled_, weight, mixed_);
        ApplyPose(mixed_, skeleton);
        if (!partRest_.empty()) MixParts(partsFrom_, partsSampled_, weight, parts_);
    } else {
        SampleClipPose(clip, clipTime, restPose_, cursor_, sampled_, mixes_, partRest_, parts_);
        ApplyPose(sampled_, skeleton);
    }
    ++partsSet_;
}

}  // namespace skm
