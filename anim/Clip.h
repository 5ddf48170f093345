#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "anim/Curve.h"

// A clip: keys on timelines, each timeline one channel of one bone. Values
// are relative to the rest pose: a rotation's angle is added to the bone's
// rest angle, a translation to its rest offset, and a scale multiplies its
// rest scale.
// IkMix keys a constraint's mix instead of a bone (the timeline's `bone` is
// then the constraint's index).
enum class Channel : std::uint8_t { Rotate, Translate, Scale, IkMix };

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

struct Clip {
    std::string name;
    float duration = 0.0f;  // seconds; every key lies within [0, duration]
    bool loop = false;
    std::vector<Timeline> timelines;
};
