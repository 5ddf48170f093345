/*
 * Edits the keys a clip holds for bones, constraint mixes, parts and the draw order. An Apply
 * checks what it was asked, builds the changed list in a copy and swaps it in last, with the old
 * list kept in `before` for Revert; the curve change and the draw order deletion find their key
 * first and then edit in place. Either way a refused edit leaves the rig as it was. Keys stay
 * sorted by time, and one is found by exact equality of float times, so a reference must carry the
 * time just as the clip stores it.
 */
#include "viewer/edit/KeyOps.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "skm/anim/Sampler.h"
#include "viewer/edit/BoneOps.h"
#include "viewer/edit/ClipOps.h"
#include "viewer/edit/PartOps.h"

namespace skm {

namespace {

// The constant false lets a check set its message and leave Apply in one return statement.
bool Fail(std::string& error, std::string why) {
    error = std::move(why);
    return false;
}

// A stream writes 0.5 as "0.5 s", where std::to_string would pad it to 0.500000.
std::string Seconds(float time) {
    std::ostringstream text;
    text << time << " s";
    return text.str();
}

// The order a clip's timelines keep: the bones' by bone, each bone's
// channels as the rig file reads them, then the constraints' mixes.
int Rank(Channel channel) {
    // The ranks are spelled out so that the order does not hang on the values of the enum. A
    // channel not listed sorts last.
    switch (channel) {
        case Channel::Rotate:
            return 0;
        case Channel::Translate:
            return 1;
        case Channel::Scale:
            return 2;
        case Channel::Skew:
            return 3;
        case Channel::IkMix:
            return 4;
    }
    return 5;
}

// Whether a new timeline of (bone, channel) goes in front of `t`; false for an equal pair.
bool Before(std::int32_t bone, Channel channel, const Timeline& t) {
    const bool mix = channel == Channel::IkMix;
    const bool tmix = t.channel == Channel::IkMix;
    // Mixes are split off before the numbers are compared, since a mix's `bone` is a constraint's
    // index and not a bone's. So the Rotate of bone 5 goes before the IkMix of constraint 0.
    if (mix != tmix) return tmix;
    if (bone != t.bone) return bone < t.bone;
    return Rank(channel) < Rank(t.channel);
}

// A plain scan, so it also works on a list whose order is not kept. The pointer lasts until a
// timeline is inserted or erased.
Timeline* Find(std::vector<Timeline>& timelines, std::int32_t bone, Channel channel) {
    for (Timeline& t : timelines) {
        if (t.bone == bone && t.channel == channel) return &t;
    }
    return nullptr;
}

// The timeline of (bone, channel), made in its place where there is none.
Timeline& Open(std::vector<Timeline>& timelines, std::int32_t bone, Channel channel) {
    // An existing timeline is returned as it is, so a clip gets no second one for the same bone
    // and channel.
    if (Timeline* t = Find(timelines, bone, channel)) return *t;
    // The first timeline the new one belongs before, or the end. With Rotate and Scale of bone 2
    // present, a Translate of bone 2 stops at the Scale and lands between them.
    const auto at = std::find_if(timelines.begin(), timelines.end(),
                                 [&](const Timeline& t) { return Before(bone, channel, t); });
    // The insertion may move the whole vector, so references from an earlier Open or Find are dead
    // after this.
    return *timelines.insert(at, Timeline{bone, channel, {}});
}

// Sets the key at `time`, keeping the curve of one already there.
void Put(Timeline& timeline, float time, float a, float b, const Curve* curve) {
    // The binary search needs the keys sorted by time, and inserting at the place it finds keeps
    // them so.
    auto at = std::lower_bound(timeline.keys.begin(), timeline.keys.end(), time,
                               [](const Key& k, float t) { return k.time < t; });
    // Only the very same float counts as the same key; a time off by the last bit makes a second
    // key beside it.
    if (at != timeline.keys.end() && at->time == time) {
        at->a = a;
        at->b = b;
        if (curve != nullptr) at->curve = *curve;
        return;
    }
    // A null `curve` means the caller has none to give: an old key keeps its own, and a new one
    // gets the default Curve.
    timeline.keys.insert(at, Key{time, a, b, curve != nullptr ? *curve : Curve{}});
}

// An empty string means the time is good; the other Bad checks here answer the same way.
std::string BadTime(const Clip& clip, float time) {
    // Both ends of the clip are allowed. The test is written for what passes, so a NaN, which
    // compares false with everything, is refused too.
    if (time >= 0.0f && time <= clip.duration) return {};
    std::ostringstream text;
    text << "a key's time is within the clip, 0 to " << clip.duration << " s; found " << time;
    return text.str();
}

// Names a key for messages, such as "... key of bone 3 at 0.5 s". The number is a constraint's for
// IkMix, so the word before it changes.
std::string KeyName(const KeyRef& key) {
    return std::string(ChannelName(key.channel)) + " key of " +
           (key.channel == Channel::IkMix ? "constraint " : "bone ") + std::to_string(key.bone) +
           " at " + Seconds(key.time);
}

// Null where either the timeline or the key is missing. The pointer allows writing in place, as
// SetKeyCurve does, and dies when the keys are inserted or erased.
Key* FindKey(std::vector<Timeline>& timelines, const KeyRef& ref) {
    Timeline* t = Find(timelines, ref.bone, ref.channel);
    if (t == nullptr) return nullptr;
    for (Key& k : t->keys) {
        if (k.time == ref.time) return &k;
    }
    return nullptr;
}

// Capacity is counted rather than size, because the spare room of a vector is memory held as well.
std::size_t TimelinesBytes(const std::vector<Timeline>& timelines) {
    std::size_t bytes = timelines.capacity() * sizeof(Timeline);
    for (const Timeline& t : timelines) bytes += t.keys.capacity() * sizeof(Key);
    return bytes;
}

// A part's timeline has a second array, the deform offsets, which can outweigh its keys: one key
// carries a point for each vertex.
std::size_t PartTimelinesBytes(const std::vector<PartTimeline>& timelines) {
    std::size_t bytes = timelines.capacity() * sizeof(PartTimeline);
    for (const PartTimeline& t : timelines) {
        bytes += t.keys.capacity() * sizeof(PartKey) + t.offsets.capacity() * sizeof(Point2D);
    }
    return bytes;
}

// Each key owns a list of part indices of its own, so the keys' own size alone would leave most of
// a large rig's draw order uncounted.
std::size_t DrawOrderBytes(const std::vector<DrawOrderKey>& keys) {
    std::size_t bytes = keys.capacity() * sizeof(DrawOrderKey);
    for (const DrawOrderKey& k : keys) bytes += k.parts.capacity() * sizeof(std::int32_t);
    return bytes;
}

// Whether `bone` is a bone of the rig (or, for IkMix, a constraint).
std::string BadTarget(const Rig& rig, std::int32_t bone, Channel channel) {
    // The channel decides which list the index is looked up in: bones, or the rig's constraints
    // for IkMix.
    if (channel != Channel::IkMix) return NoSuchBone(rig, bone);
    if (bone >= 0 && static_cast<std::size_t>(bone) < rig.ik.size()) return {};
    return "ik[" + std::to_string(bone) + "]: no such constraint; the rig has " +
           std::to_string(rig.ik.size());
}

std::string BadPart(const Rig& rig, std::int32_t part) { return NoSuchPart(rig, part); }

std::string BadCurve(const Curve& curve) {
    // The handles are read for a Bezier only, so whatever numbers lie in them under another kind
    // pass.
    if (curve.kind != CurveKind::Bezier) return {};
    for (const float v : {curve.x1, curve.y1, curve.x2, curve.y2}) {
        if (!std::isfinite(v)) return "a curve's handles are finite numbers";
    }
    // With both x handles in 0 to 1, time along the curve never runs backwards, so each moment of
    // the segment has one value. y1 and y2 have no such limit, which lets a curve overshoot its
    // keys.
    if (curve.x1 < 0.0f || curve.x1 > 1.0f || curve.x2 < 0.0f || curve.x2 > 1.0f) {
        return "a curve's x1 and x2 are times within its segment, 0 to 1";
    }
    return {};
}

// The counterpart of Find for parts; null tells KeyPart to make the timeline and DeletePartKey to
// refuse.
PartTimeline* FindPart(std::vector<PartTimeline>& timelines, std::int32_t part,
                       PartChannel channel) {
    for (PartTimeline& t : timelines) {
        if (t.part == part && t.channel == channel) return &t;
    }
    return nullptr;
}

}  // namespace

// Compares with what ChannelName gives, so reading and writing names cannot drift apart. `channel`
// is left alone when nothing matches.
bool ChannelNamed(const std::string& name, Channel& channel) {
    for (const Channel c :
         {Channel::Rotate, Channel::Translate, Channel::Scale, Channel::IkMix, Channel::Skew}) {
        if (name == ChannelName(c)) {
            channel = c;
            return true;
        }
    }
    return false;
}

// Works as ChannelNamed does, over the part channels.
bool PartChannelNamed(const std::string& name, PartChannel& channel) {
    for (const PartChannel c : {PartChannel::Tint, PartChannel::Image, PartChannel::Deform}) {
        if (name == PartChannelName(c)) {
            channel = c;
            return true;
        }
    }
    return false;
}

float SnapToFrame(float time, float frameRate) {
    // The arithmetic is in double to keep float rounding out of the frame number. At 10 frames a
    // second 0.25 is frame 2.5, which rounds away from zero to 3 and gives 0.3. Times that round
    // to the same frame come out as the same float, which the exact comparisons of key times need.
    const double rate = frameRate;
    return static_cast<float>(std::round(static_cast<double>(time) * rate) / rate);
}

// Turns each pose into values relative to the bone's rest and keys those that differ from what the
// clip already gives at `time`.
bool KeyBones::Apply(Rig& rig, std::string& error) {
    if (std::string bad = BadClip(rig, clip); !bad.empty()) return Fail(error, std::move(bad));
    Clip& target = rig.clips[clip];
    if (std::string bad = BadTime(target, time); !bad.empty()) return Fail(error, std::move(bad));
    // Changes go into this copy, so that a bad bone halfway through the pose leaves the clip
    // untouched.
    std::vector<Timeline> work = target.timelines;
    std::vector<bool> seen(rig.bones.size(), false);
    for (const PosedBone& p : pose) {
        // Rotate stands for any bone channel here; it only makes the check look among the bones.
        if (std::string bad = BadTarget(rig, p.bone, Channel::Rotate); !bad.empty()) {
            return Fail(error, std::move(bad));
        }
        const auto b = static_cast<std::size_t>(p.bone);
        // Two poses for one bone would have the later silently overwrite the earlier, so the edit
        // is refused.
        if (seen[b]) return Fail(error, "bone " + std::to_string(p.bone) + " is posed twice");
        seen[b] = true;
        const BoneSetup& rest = rig.bones[b];
        // A rest angle of 30 posed at 45 is keyed as 15, and a rest scale of 2 posed at 3 as 1.5.
        // A rest scale of 0 cannot be divided by, so 1 is keyed, which leaves the rest as it is.
        const float values[3][2] = {{p.local.angle - rest.angle, 0.0f},
                                    {p.local.x - rest.x, p.local.y - rest.y},
                                    {rest.scaleX != 0.0f ? p.local.scaleX / rest.scaleX : 1.0f,
                                     rest.scaleY != 0.0f ? p.local.scaleY / rest.scaleY : 1.0f}};
        const Channel channels[3] = {Channel::Rotate, Channel::Translate, Channel::Scale};
        for (int c = 0; c < 3; ++c) {
            const float a = values[c][0];
            const float bv = values[c][1];
            if (!std::isfinite(a) || !std::isfinite(bv)) {
                return Fail(error, "bone " + std::to_string(p.bone) + "'s pose is not finite");
            }
            // What the clip gives there now: its key's value, or the rest's.
            float nowA = channels[c] == Channel::Scale ? 1.0f : 0.0f;
            float nowB = nowA;
            if (channels[c] == Channel::Rotate) nowB = 0.0f;
            if (const Timeline* t = Find(work, p.bone, channels[c])) {
                SampleTimeline(*t, time, nowA, nowB);
            }
            // The test comes before Open, so an unchanged channel does not gain an empty timeline.
            // A bone left at its rest in a clip without keys for it is skipped whole: 0 equals 0,
            // and 1 equals 1 for the scale.
            if (!every && nowA == a && nowB == bv) continue;
            Put(Open(work, p.bone, channels[c]), time, a, bv, nullptr);
        }
    }
    // From here nothing can fail. Moving the old list out costs no copy, and the next line fills
    // the emptied clip again.
    before = std::move(target.timelines);
    target.timelines = std::move(work);
    return true;
}

void KeyBones::Revert(Rig& rig) const { rig.clips[clip].timelines = before; }

std::size_t KeyBones::Bytes() const {
    return sizeof *this + pose.capacity() * sizeof(PosedBone) + TimelinesBytes(before);
}

// Takes the keys out of a copy, so one missing key refuses the whole deletion.
bool DeleteKeys::Apply(Rig& rig, std::string& error) {
    if (std::string bad = BadClip(rig, clip); !bad.empty()) return Fail(error, std::move(bad));
    Clip& target = rig.clips[clip];
    std::vector<Timeline> work = target.timelines;
    for (const KeyRef& ref : keys) {
        Timeline* t = Find(work, ref.bone, ref.channel);
        // A missing timeline gets a default iterator, which must not be compared; the test below
        // therefore asks for a null `t` first. A key listed twice fails the second time, being
        // gone already.
        const auto at = t == nullptr
                            ? std::vector<Key>::iterator{}
                            : std::find_if(t->keys.begin(), t->keys.end(),
                                           [&](const Key& k) { return k.time == ref.time; });
        if (t == nullptr || at == t->keys.end()) {
            return Fail(error, "no " + KeyName(ref) + " in the clip");
        }
        t->keys.erase(at);
    }
    // Emptied timelines go only after the loop, since erasing one earlier would shift the others
    // under later lookups for no gain.
    std::erase_if(work, [](const Timeline& t) { return t.keys.empty(); });
    before = std::move(target.timelines);
    target.timelines = std::move(work);
    return true;
}

void DeleteKeys::Revert(Rig& rig) const { rig.clips[clip].timelines = before; }

std::size_t DeleteKeys::Bytes() const {
    return sizeof *this + keys.capacity() * sizeof(KeyRef) + TimelinesBytes(before);
}

// Lifts the keys out, works out their new times, then puts them back where no key lies.
bool MoveKeys::Apply(Rig& rig, std::string& error) {
    if (std::string bad = BadClip(rig, clip); !bad.empty()) return Fail(error, std::move(bad));
    Clip& target = rig.clips[clip];
    if (!std::isfinite(delta)) return Fail(error, "a move in time is a finite number of seconds");
    std::vector<Timeline> work = target.timelines;
    // Every moved key is taken out first, so that keys moved past each other
    // along a channel clash with neither.
    struct Moved {
        std::int32_t bone;
        Channel channel;
        Key key;
    };
    std::vector<Moved> moved;
    moved.reserve(keys.size());
    for (const KeyRef& ref : keys) {
        Timeline* t = Find(work, ref.bone, ref.channel);
        const auto at = t == nullptr
                            ? std::vector<Key>::iterator{}
                            : std::find_if(t->keys.begin(), t->keys.end(),
                                           [&](const Key& k) { return k.time == ref.time; });
        // As in DeleteKeys, a reference listed twice is refused here, because its key has already
        // been taken out.
        if (t == nullptr || at == t->keys.end()) {
            return Fail(error, "no " + KeyName(ref) + " in the clip");
        }
        Key key = *at;
        t->keys.erase(at);
        key.time = ref.time + delta;
        // Snapping comes before the range check, as it can push a key out: at 30 frames a second
        // 0.985 is nearest to frame 30, at 1 s, which a clip of 0.99 s refuses. A rate of 0 gives
        // NaN, and BadTime refuses that too.
        if (snap) key.time = SnapToFrame(key.time, target.frameRate);
        if (std::string bad = BadTime(target, key.time); !bad.empty()) {
            return Fail(error, "the " + KeyName(ref) + " would leave the clip: " + bad);
        }
        moved.push_back({ref.bone, ref.channel, key});
    }
    for (const Moved& m : moved) {
        // The timeline is still there even if the first loop emptied it, because nothing has
        // erased it; that is why Find's result needs no null test.
        Timeline& t = *Find(work, m.bone, m.channel);
        const auto at = std::lower_bound(t.keys.begin(), t.keys.end(), m.key.time,
                                         [](const Key& k, float time) { return k.time < time; });
        // A clash can be with a key that stayed or with a moved one already put back, as when
        // snapping brings two to one frame. With keys at 0.1 and 0.2 both moved by 0.1 there is
        // none, since the old 0.2 is out.
        if (at != t.keys.end() && at->time == m.key.time) {
            return Fail(error, std::string("two ") + ChannelName(m.channel) + " keys of " +
                                   std::to_string(m.bone) + " would lie at " + Seconds(m.key.time));
        }
        t.keys.insert(at, m.key);
    }
    before = std::move(target.timelines);
    target.timelines = std::move(work);
    return true;
}

void MoveKeys::Revert(Rig& rig) const { rig.clips[clip].timelines = before; }

std::size_t MoveKeys::Bytes() const {
    return sizeof *this + keys.capacity() * sizeof(KeyRef) + TimelinesBytes(before);
}

// Makes keys independent of where they lay, for PasteKeys to place at a new time. `out` is written
// only on success.
bool CopyKeys(const Clip& clip, std::span<const KeyRef> keys, std::vector<CopiedKey>& out,
              std::string& error) {
    // A copy, because FindKey wants a list it may hand out writable pointers into.
    std::vector<Timeline> timelines = clip.timelines;
    std::vector<CopiedKey> copied;
    float first = 0.0f;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const Key* key = FindKey(timelines, keys[k]);
        if (key == nullptr) return Fail(error, "no " + KeyName(keys[k]) + " in the clip");
        // The first key sets the start value; beginning from 0 would make the minimum 0 for keys
        // that all lie later.
        first = k == 0 ? key->time : std::min(first, key->time);
        copied.push_back({keys[k].bone, keys[k].channel, key->time, key->a, key->b, key->curve});
    }
    // Until now `offset` held the key's time in the clip. Keys at 0.5 and 0.2 become 0.3 and 0,
    // whatever order they were listed in.
    for (CopiedKey& c : copied) c.offset -= first;
    out = std::move(copied);
    return true;
}

// Checks each copied key afresh, as the rig may have other bones and the clip another length than
// where they came from.
bool PasteKeys::Apply(Rig& rig, std::string& error) {
    if (std::string bad = BadClip(rig, clip); !bad.empty()) return Fail(error, std::move(bad));
    Clip& target = rig.clips[clip];
    std::vector<Timeline> work = target.timelines;
    for (const CopiedKey& c : keys) {
        if (std::string bad = BadTarget(rig, c.bone, c.channel); !bad.empty()) {
            return Fail(error, std::move(bad));
        }
        const float at = time + c.offset;
        // Checked key by key: in a clip of 1 s, a paste at 0.9 with an offset of 0.3 is refused as
        // a whole.
        if (std::string bad = BadTime(target, at); !bad.empty()) return Fail(error, std::move(bad));
        if (std::string bad = BadCurve(c.curve); !bad.empty()) return Fail(error, std::move(bad));
        if (!std::isfinite(c.a) || !std::isfinite(c.b)) {
            return Fail(error, "a key's values are finite numbers");
        }
        if (c.channel == Channel::IkMix && !(c.a >= 0.0f && c.a <= 1.0f)) {
            return Fail(error, "a constraint's mix is 0 to 1");
        }
        // Only Translate and Scale use the second value; for the others it is stored as 0 whatever
        // was copied.
        const bool single = c.channel != Channel::Translate && c.channel != Channel::Scale;
        // The curve is passed along, so a key already there loses its own, unlike in KeyBones.
        // Copied keys that meet at one time overwrite each other, the last one staying.
        Put(Open(work, c.bone, c.channel), at, c.a, single ? 0.0f : c.b, &c.curve);
    }
    before = std::move(target.timelines);
    target.timelines = std::move(work);
    return true;
}

void PasteKeys::Revert(Rig& rig) const { rig.clips[clip].timelines = before; }

std::size_t PasteKeys::Bytes() const {
    return sizeof *this + keys.capacity() * sizeof(CopiedKey) + TimelinesBytes(before);
}

// Needs only the one old curve to revert. The key's time does not change, so Revert finds it again
// by the same reference.
bool SetKeyCurve::Apply(Rig& rig, std::string& error) {
    if (std::string bad = BadClip(rig, clip); !bad.empty()) return Fail(error, std::move(bad));
    if (std::string bad = BadCurve(curve); !bad.empty()) return Fail(error, std::move(bad));
    Key* k = FindKey(rig.clips[clip].timelines, key);
    if (k == nullptr) return Fail(error, "no " + KeyName(key) + " in the clip");
    old = k->curve;
    k->curve = curve;
    return true;
}

void SetKeyCurve::Revert(Rig& rig) const { FindKey(rig.clips[clip].timelines, key)->curve = old; }

// Keys the tint or the image of a part; the clip's `parts` are timelines, not the rig's parts they
// refer to.
bool KeyPart::Apply(Rig& rig, std::string& error) {
    if (std::string bad = BadClip(rig, clip); !bad.empty()) return Fail(error, std::move(bad));
    if (std::string bad = BadPart(rig, part); !bad.empty()) return Fail(error, std::move(bad));
    Clip& target = rig.clips[clip];
    if (std::string bad = BadTime(target, time); !bad.empty()) return Fail(error, std::move(bad));
    // A deform key needs an offset for each vertex, which this operation has no field for.
    if (channel == PartChannel::Deform) {
        return Fail(error, "a part's deform is keyed by moving its vertices, not here");
    }
    if (channel == PartChannel::Image) {
        if (image < -1 || image >= static_cast<std::int32_t>(rig.images.size())) {
            return Fail(error, "images[" + std::to_string(image) +
                                   "]: no such image; the rig has " +
                                   std::to_string(rig.images.size()) + " (-1 for none)");
        }
        // Refused rather than ignored, so that no stored image key carries a curve that means
        // nothing.
        if (curve.kind != CurveKind::Linear) {
            return Fail(error, "an image is held to the next key; it has no curve");
        }
    }
    if (std::string bad = BadCurve(curve); !bad.empty()) return Fail(error, std::move(bad));
    std::vector<PartTimeline> work = target.parts;
    PartTimeline* t = FindPart(work, part, channel);
    if (t == nullptr) {
        // By part, then by channel.
        const auto at = std::find_if(work.begin(), work.end(), [&](const PartTimeline& p) {
            return p.part > part || (p.part == part && p.channel > channel);
        });
        // The insertion may have moved the vector, so `t` is taken from the iterator it returns.
        t = &*work.insert(at, PartTimeline{part, channel, {}, {}});
    }
    // Starts from the defaults and fills in only the channel's own value. A key already at this
    // time is replaced whole, its curve included.
    PartKey key{};
    key.time = time;
    key.curve = curve;
    if (channel == PartChannel::Tint) key.tint = tint;
    if (channel == PartChannel::Image) key.image = image;
    const auto at = std::lower_bound(t->keys.begin(), t->keys.end(), time,
                                     [](const PartKey& k, float s) { return k.time < s; });
    if (at != t->keys.end() && at->time == time) {
        *at = key;
    } else {
        t->keys.insert(at, key);
    }
    before = std::move(target.parts);
    target.parts = std::move(work);
    return true;
}

void KeyPart::Revert(Rig& rig) const { rig.clips[clip].parts = before; }

std::size_t KeyPart::Bytes() const { return sizeof *this + PartTimelinesBytes(before); }

// Deletes one key, and with it the timeline if it was the last.
bool DeletePartKey::Apply(Rig& rig, std::string& error) {
    if (std::string bad = BadClip(rig, clip); !bad.empty()) return Fail(error, std::move(bad));
    Clip& target = rig.clips[clip];
    std::vector<PartTimeline> work = target.parts;
    PartTimeline* t = FindPart(work, part, channel);
    const auto at = t == nullptr ? std::vector<PartKey>::iterator{}
                                 : std::find_if(t->keys.begin(), t->keys.end(),
                                                [&](const PartKey& k) { return k.time == time; });
    if (t == nullptr || at == t->keys.end()) {
        return Fail(error, std::string("no ") + PartChannelName(channel) + " key of part " +
                               std::to_string(part) + " at " + Seconds(time) + " in the clip");
    }
    if (channel == PartChannel::Deform) {
        // The offsets are one flat array, an equal run for each key in key order. With 3 keys and
        // 12 offsets a run is 4, and deleting key 1 erases offsets 4 to 7. The division must come
        // before the key is erased, while the count still matches.
        const std::size_t vertices = t->offsets.size() / t->keys.size();
        const auto k = static_cast<std::size_t>(at - t->keys.begin());
        t->offsets.erase(t->offsets.begin() + static_cast<std::ptrdiff_t>(k * vertices),
                         t->offsets.begin() + static_cast<std::ptrdiff_t>((k + 1) * vertices));
    }
    t->keys.erase(at);
    std::erase_if(work, [](const PartTimeline& p) { return p.keys.empty(); });
    before = std::move(target.parts);
    target.parts = std::move(work);
    return true;
}

void DeletePartKey::Revert(Rig& rig) const { rig.clips[clip].parts = before; }

std::size_t DeletePartKey::Bytes() const { return sizeof *this + PartTimelinesBytes(before); }

// Sets the whole drawing order from `time` on, as a full list and not as a change to the one
// before.
bool KeyDrawOrder::Apply(Rig& rig, std::string& error) {
    if (std::string bad = BadClip(rig, clip); !bad.empty()) return Fail(error, std::move(bad));
    Clip& target = rig.clips[clip];
    if (std::string bad = BadTime(target, time); !bad.empty()) return Fail(error, std::move(bad));
    // The right length, indices in range and no repeats together prove that each part is named
    // exactly once, so no separate search for a missing part is needed.
    if (parts.size() != rig.parts.size()) {
        return Fail(error, "a draw order names every one of the rig's " +
                               std::to_string(rig.parts.size()) + " parts once, found " +
                               std::to_string(parts.size()));
    }
    std::vector<bool> seen(rig.parts.size(), false);
    for (const std::int32_t p : parts) {
        if (std::string bad = BadPart(rig, p); !bad.empty()) return Fail(error, std::move(bad));
        if (seen[static_cast<std::size_t>(p)]) {
            return Fail(error, "part " + std::to_string(p) + " is in the draw order twice");
        }
        seen[static_cast<std::size_t>(p)] = true;
    }
    std::vector<DrawOrderKey> work = target.drawOrder;
    const auto at = std::lower_bound(work.begin(), work.end(), time,
                                     [](const DrawOrderKey& k, float s) { return k.time < s; });
    if (at != work.end() && at->time == time) {
        // Replaces the list of a key already there, so a time has one order only.
        at->parts = parts;
    } else {
        work.insert(at, DrawOrderKey{time, parts});
    }
    before = std::move(target.drawOrder);
    target.drawOrder = std::move(work);
    return true;
}

void KeyDrawOrder::Revert(Rig& rig) const { rig.clips[clip].drawOrder = before; }

std::size_t KeyDrawOrder::Bytes() const {
    return sizeof *this + parts.capacity() * sizeof(std::int32_t) + DrawOrderBytes(before);
}

// The only change is one erased key, so it is done in the clip itself once the key is found.
bool DeleteDrawOrderKey::Apply(Rig& rig, std::string& error) {
    if (std::string bad = BadClip(rig, clip); !bad.empty()) return Fail(error, std::move(bad));
    Clip& target = rig.clips[clip];
    const auto at = std::find_if(target.drawOrder.begin(), target.drawOrder.end(),
                                 [&](const DrawOrderKey& k) { return k.time == time; });
    if (at == target.drawOrder.end()) {
        return Fail(error, "no draw order key at " + Seconds(time) + " in the clip");
    }
    // Copied and not moved, because `at` points into the clip's list and the erase below still
    // needs it filled.
    before = target.drawOrder;
    target.drawOrder.erase(at);
    return true;
}

void DeleteDrawOrderKey::Revert(Rig& rig) const { rig.clips[clip].drawOrder = before; }

std::size_t DeleteDrawOrderKey::Bytes() const { return sizeof *this + DrawOrderBytes(before); }

}  // namespace skm
