#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "skm/anim/Clip.h"
#include "skm/anim/Pose.h"
#include "skm/rig/Rig.h"

namespace skm {

// The editor's operations on a clip's keys, in the form of ClipOps.h: each
// holds what was asked and, once applied, the clip's timelines as they were,
// so that Revert gives them back exactly. A key's values are the clip's:
// relative to the bone's rest (an angle added, an offset added, a scale
// multiplying).

// One key of a bone's channel (or, for IkMix, a constraint's), by the time
// it lies at.
struct KeyRef {
    std::int32_t bone = 0;
    Channel channel = Channel::Rotate;
    float time = 0.0f;
};

// A bone's pose as the screen shows it: its local values (not relative to
// its rest).
struct PosedBone {
    std::int32_t bone = 0;
    BoneLocal local{0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
};

// Keys the given bones at `time` from `pose`: each channel (rotate,
// translate, scale) whose value differs from what the clip gives there, or,
// with `every`, all three. A key already at that time takes the new value
// and keeps its curve; a new key runs straight. Keying nothing is no error.
struct KeyBones {
    std::size_t clip = 0;
    float time = 0.0f;
    std::vector<PosedBone> pose;
    bool every = false;
    std::vector<Timeline> before;  // applied

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;
};

// Deletes keys; a channel left without keys goes.
struct DeleteKeys {
    std::size_t clip = 0;
    std::vector<KeyRef> keys;
    std::vector<Timeline> before;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;
};

// Moves keys by `delta` seconds, each then snapped to the clip's nearest
// frame (with `snap`) or left where it falls; each must stay within the
// clip and land on no other key of its channel.
struct MoveKeys {
    std::size_t clip = 0;
    std::vector<KeyRef> keys;
    float delta = 0.0f;
    bool snap = true;
    std::vector<Timeline> before;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;
};

// A key as copied: its channel, its time from the first copied key's, its
// values and curve.
struct CopiedKey {
    std::int32_t bone = 0;
    Channel channel = Channel::Rotate;
    float offset = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
    Curve curve;
};

// The keys `keys` names, copied with their times from the earliest's; false,
// with `error`, where one is not in the clip.
bool CopyKeys(const Clip& clip, std::span<const KeyRef> keys, std::vector<CopiedKey>& out,
              std::string& error);

// Pastes copied keys with the first at `time`: each replaces a key its
// channel has at its time, values and curve.
struct PasteKeys {
    std::size_t clip = 0;
    float time = 0.0f;
    std::vector<CopiedKey> keys;
    std::vector<Timeline> before;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;
};

// How the segment from a key to the next runs: a Bezier's x1 and x2 within
// [0, 1], as the rig file has them.
struct SetKeyCurve {
    std::size_t clip = 0;
    KeyRef key;
    Curve curve;
    Curve old;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const { return sizeof *this; }
};

// Keys a part's tint (with the curve to the next key) or the image it shows
// (-1: none; held, so its curve stays straight) at `time`, replacing a key
// there.
struct KeyPart {
    std::size_t clip = 0;
    std::int32_t part = 0;
    PartChannel channel = PartChannel::Tint;
    float time = 0.0f;
    std::uint32_t tint = 0xFFFFFFFF;
    std::int32_t image = -1;
    Curve curve;
    std::vector<PartTimeline> before;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;
};

// Deletes a part's key of a channel (tint, image or deform) at `time`.
struct DeletePartKey {
    std::size_t clip = 0;
    std::int32_t part = 0;
    PartChannel channel = PartChannel::Tint;
    float time = 0.0f;
    std::vector<PartTimeline> before;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;
};

// Keys the draw order at `time`: every part once, the first drawn first;
// replaces a key there.
struct KeyDrawOrder {
    std::size_t clip = 0;
    float time = 0.0f;
    std::vector<std::int32_t> parts;
    std::vector<DrawOrderKey> before;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;
};

struct DeleteDrawOrderKey {
    std::size_t clip = 0;
    float time = 0.0f;
    std::vector<DrawOrderKey> before;

    bool Apply(Rig& rig, std::string& error);
    void Revert(Rig& rig) const;
    std::size_t Bytes() const;
};

// A time snapped to the nearest frame of `frameRate` frames a second.
float SnapToFrame(float time, float frameRate);

// The channel a rig file's name is (ChannelName's "rotate", in Clip.h);
// false for none.
bool ChannelNamed(const std::string& name, Channel& channel);
bool PartChannelNamed(const std::string& name, PartChannel& channel);

}  // namespace skm
