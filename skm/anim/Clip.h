#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "skm/anim/Curve.h"
#include "skm/skeleton/Matrix2D.h"

namespace skm {

// A clip: keys on timelines, each timeline one channel of one bone. Values
// are relative to the rest pose: a rotation's angle is added to the bone's
// rest angle, a translation to its rest offset, and a scale multiplies its
// rest scale.
// IkMix keys a constraint's mix instead of a bone (the timeline's `bone` is
// then the constraint's index). Skew keys the bone's skew (radians added to
// its rest skew, in `a`).
enum class Channel : std::uint8_t { Rotate, Translate, Scale, IkMix, Skew };

struct Key {
    float time;   // seconds from the clip's start
    float a;      // the angle (radians), x, or the mix
    float b;      // y; unused for a rotation
    Curve curve;  // how the segment from this key to the next runs
};

struct Timeline {
    std::int32_t bone;  // or the constraint, for IkMix
    Channel channel;
    std::vector<Key> keys;  // at least one; times strictly increasing
};

// What a clip sets of a part (the timeline's `part`, an index into the
// rig's parts): its tint, the image it shows, or its deform, offsets added
// to its vertices' bind positions before they are skinned.
enum class PartChannel : std::uint8_t { Tint, Image, Deform };

// The name a rig file gives a channel ("rotate", "tint").
constexpr const char* ChannelName(Channel channel) {
    switch (channel) {
        case Channel::Rotate:
            return "rotate";
        case Channel::Translate:
            return "translate";
        case Channel::Scale:
            return "scale";
        case Channel::IkMix:
            return "ikMix";
        case Channel::Skew:
            return "skew";
    }
    return "";
}
constexpr const char* PartChannelName(PartChannel channel) {
    switch (channel) {
        case PartChannel::Tint:
            return "tint";
        case PartChannel::Image:
            return "image";
        case PartChannel::Deform:
            return "deform";
    }
    return "";
}

struct PartKey {
    float time;               // seconds from the clip's start
    std::uint32_t tint = 0;   // Tint: ARGB, each channel running straight to the next key's
    std::int32_t image = -1;  // Image: the rig's image shown, or -1 for none; held to the next key
    Curve curve;              // Tint and Deform: how the segment to the next key runs
};

struct PartTimeline {
    std::int32_t part;
    PartChannel channel;
    std::vector<PartKey> keys;  // at least one; times strictly increasing
    // Deform: each key's offsets in turn, one per vertex of the part, in the
    // frame its vertices are bound in.
    std::vector<Point2D> offsets;
};

// The order the parts are drawn in from a key's time on, held to the next:
// every part of the rig once, by index, the first drawn first.
struct DrawOrderKey {
    float time;
    std::vector<std::int32_t> parts;
};

struct Clip {
    std::string name;
    float duration = 0.0f;  // seconds; every key lies within [0, duration]
    bool loop = false;
    std::vector<Timeline> timelines;
    std::vector<PartTimeline> parts;      // ordered by part, then by channel
    std::vector<DrawOrderKey> drawOrder;  // none: the rig's order; times strictly increasing
    // A clip that does not loop plays this many times, each pass from its
    // start, and then holds its last pose. Last, so that a clip spelt out
    // without it plays once.
    std::uint32_t plays = 1;
    // The frames a second an editor snaps this clip's keys to; the clip
    // itself plays at any time.
    float frameRate = 30.0f;
};

// How long a clip plays before it holds: one pass of a loop, every pass of
// any other clip.
inline double PlayedSeconds(const Clip& clip) {
    const double duration = clip.duration;
    return clip.loop || clip.plays <= 1 ? duration : duration * clip.plays;
}

// Whether the clip keys a bone's skew: what composes its bones apart.
inline bool KeysSkew(const Clip& clip) {
    return std::any_of(clip.timelines.begin(), clip.timelines.end(),
                       [](const Timeline& timeline) { return timeline.channel == Channel::Skew; });
}

// Whether any of `clips` deforms a part: what needs room for deforms.
inline bool Deforms(std::span<const Clip> clips) {
    return std::any_of(clips.begin(), clips.end(), [](const Clip& clip) {
        return std::any_of(clip.parts.begin(), clip.parts.end(), [](const PartTimeline& timeline) {
            return timeline.channel == PartChannel::Deform;
        });
    });
}

}  // namespace skm
