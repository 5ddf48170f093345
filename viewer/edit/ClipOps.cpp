/*
 * Checks and carries out the edits of a rig's clips, and takes them back. Each Apply runs its
 * checks before it touches the rig, then keeps what its Revert needs. Clips are found by index, so
 * Revert relies on the rig holding the same clips in the same order as Apply left them. The checks
 * share one convention: an empty string means nothing is wrong.
 */
#include "viewer/edit/ClipOps.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "skm/rig/RigFile.h"

namespace skm {

namespace {

// Why `name` cannot be a new name of a clip (other than clip `self`).
std::string BadClipName(const Rig& rig, const std::string& name, std::size_t self) {
    // A `self` equal to the clip count exempts no clip, as a new clip needs; a rename passes its
    // own index, so giving a clip the name it already has is accepted.
    if (std::string bad = BadName(name); !bad.empty()) return bad;
    for (std::size_t c = 0; c < rig.clips.size(); ++c) {
        if (c != self && rig.clips[c].name == name) {
            std::string bad = "\"";
            bad += ShownName(name);
            bad += "\" is already the name of animations[";
            bad += std::to_string(c);
            bad += ']';
            return bad;
        }
    }
    return {};
}

std::string BadDuration(float duration) {
    // Written as a test for what is allowed, so a NaN, which fails both comparisons, is refused.
    // Zero is allowed.
    if (duration >= 0.0f && duration <= kMaxClipSeconds) return {};
    return "a duration is 0 to 86400 seconds";
}

std::string BadFrameRate(float frameRate) {
    if (frameRate > 0.0f && frameRate <= kMaxFrameRate) return {};
    return "a frame rate is above 0 and up to 1000 frames a second";
}

std::string TooManyClips(const Rig& rig) {
    if (rig.clips.size() < kMaxClips) return {};
    return "a rig has at most " + std::to_string(kMaxClips) + " clips";
}

// The last time any of a clip's keys lies at, or -1 for none.
float LastKeyTime(const Clip& clip) {
    // Only the last key of each timeline is read, which relies on keys being in time order. The -1
    // for a clip with no keys lies below every duration allowed, so such a clip can take any of
    // them.
    float last = -1.0f;
    for (const Timeline& t : clip.timelines) {
        if (!t.keys.empty()) last = std::max(last, t.keys.back().time);
    }
    for (const PartTimeline& t : clip.parts) {
        if (!t.keys.empty()) last = std::max(last, t.keys.back().time);
    }
    if (!clip.drawOrder.empty()) last = std::max(last, clip.drawOrder.back().time);
    return last;
}

bool Fail(std::string& error, std::string why) {
    error = std::move(why);
    return false;
}

}  // namespace

std::size_t ClipBytes(const Clip& clip) {
    // Capacity is counted, not size, since that is what the vectors hold on to.
    std::size_t bytes = sizeof clip + clip.name.capacity();
    for (const Timeline& t : clip.timelines) bytes += sizeof t + t.keys.capacity() * sizeof(Key);
    for (const PartTimeline& t : clip.parts) {
        bytes +=
            sizeof t + t.keys.capacity() * sizeof(PartKey) + t.offsets.capacity() * sizeof(Point2D);
    }
    for (const DrawOrderKey& k : clip.drawOrder) {
        bytes += sizeof k + k.parts.capacity() * sizeof(std::int32_t);
    }
    return bytes;
}

std::string BadClip(const Rig& rig, std::size_t clip) {
    if (clip < rig.clips.size()) return {};
    return "animations[" + std::to_string(clip) + "]: no such clip; the rig has " +
           std::to_string(rig.clips.size());
}

bool AddClip::Apply(Rig& rig, std::string& error) {
    // All the checks run while the list is built; the loop then reports the first that failed, so
    // their order decides which message is shown.
    for (std::string bad : {TooManyClips(rig), BadClipName(rig, name, rig.clips.size()),
                            BadDuration(duration), BadFrameRate(frameRate)}) {
        if (!bad.empty()) return Fail(error, std::move(bad));
    }
    Clip clip;
    clip.name = name;
    clip.duration = duration;
    clip.loop = loop;
    clip.frameRate = frameRate;
    rig.clips.push_back(std::move(clip));
    return true;
}

void AddClip::Revert(Rig& rig) const { rig.clips.pop_back(); }

std::size_t AddClip::Bytes() const { return sizeof *this + name.capacity(); }

bool RenameClip::Apply(Rig& rig, std::string& error) {
    for (std::string bad : {BadClip(rig, clip), BadClipName(rig, name, clip)}) {
        if (!bad.empty()) return Fail(error, std::move(bad));
    }
    old = rig.clips[clip].name;
    rig.clips[clip].name = name;
    return true;
}

void RenameClip::Revert(Rig& rig) const { rig.clips[clip].name = old; }

std::size_t RenameClip::Bytes() const { return sizeof *this + name.capacity() + old.capacity(); }

bool DuplicateClip::Apply(Rig& rig, std::string& error) {
    for (std::string bad :
         {BadClip(rig, clip), TooManyClips(rig), BadClipName(rig, name, rig.clips.size())}) {
        if (!bad.empty()) return Fail(error, std::move(bad));
    }
    Clip copy = rig.clips[clip];
    copy.name = name;
    rig.clips.push_back(std::move(copy));
    return true;
}

void DuplicateClip::Revert(Rig& rig) const { rig.clips.pop_back(); }

std::size_t DuplicateClip::Bytes() const { return sizeof *this + name.capacity(); }

bool DeleteClip::Apply(Rig& rig, std::string& error) {
    if (std::string bad = BadClip(rig, clip); !bad.empty()) return Fail(error, std::move(bad));
    // The clip is moved out before the erase, and those after it move down one index: with three
    // clips, deleting 1 turns clip 2 into clip 1, until Revert inserts at 1 and pushes it back.
    removed = std::move(rig.clips[clip]);
    rig.clips.erase(rig.clips.begin() + static_cast<std::ptrdiff_t>(clip));
    return true;
}

void DeleteClip::Revert(Rig& rig) const {
    rig.clips.insert(rig.clips.begin() + static_cast<std::ptrdiff_t>(clip), removed);
}

// ClipBytes counts the clip struct, and so does sizeof *this, so one of the two is taken off.
std::size_t DeleteClip::Bytes() const { return sizeof *this + ClipBytes(removed) - sizeof removed; }

bool SetClipDuration::Apply(Rig& rig, std::string& error) {
    for (std::string bad : {BadClip(rig, clip), BadDuration(duration)}) {
        if (!bad.empty()) return Fail(error, std::move(bad));
    }
    // A key may lie exactly at the end: with the last key at 2.5 s, a duration of 2.5 is accepted
    // and 2 is refused.
    if (const float last = LastKeyTime(rig.clips[clip]); last > duration) {
        std::ostringstream why;
        why << "a key lies at " << last << " s, past that duration; delete or move it first";
        return Fail(error, why.str());
    }
    old = rig.clips[clip].duration;
    rig.clips[clip].duration = duration;
    return true;
}

void SetClipDuration::Revert(Rig& rig) const { rig.clips[clip].duration = old; }

bool SetClipLoop::Apply(Rig& rig, std::string& error) {
    if (std::string bad = BadClip(rig, clip); !bad.empty()) return Fail(error, std::move(bad));
    // Only turning the loop on can clash with a count of plays; turning it off is accepted
    // whatever the count.
    if (loop && rig.clips[clip].plays > 1) {
        return Fail(error, "a clip that loops plays for ever, not " +
                               std::to_string(rig.clips[clip].plays) + " times");
    }
    old = rig.clips[clip].loop;
    rig.clips[clip].loop = loop;
    return true;
}

void SetClipLoop::Revert(Rig& rig) const { rig.clips[clip].loop = old; }

bool SetClipFrameRate::Apply(Rig& rig, std::string& error) {
    for (std::string bad : {BadClip(rig, clip), BadFrameRate(frameRate)}) {
        if (!bad.empty()) return Fail(error, std::move(bad));
    }
    // Only the rate changes here; keys already in the clip keep their times.
    old = rig.clips[clip].frameRate;
    rig.clips[clip].frameRate = frameRate;
    return true;
}

void SetClipFrameRate::Revert(Rig& rig) const { rig.clips[clip].frameRate = old; }

}  // namespace skm
