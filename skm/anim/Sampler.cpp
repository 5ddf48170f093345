/*
 * Samples a clip's keys at a time into bone poses, constraint mixes and part looks. SampleClip
 * starts from the rest pose and takes the timelines in blocks of lanes: lanes whose segment no
 * longer covers the time are decoded again, SolveLanes solves the block, the lanes it leaves over
 * are finished one by one, and Apply combines each value with the rest. A ClipCursor keeps the
 * decoded lanes between calls, so it must be reset for a clip before it is used with it.
 * SampleParts works without a cursor and searches each part timeline anew. Both expect keys sorted
 * by time.
 */
#include "skm/anim/Sampler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "skm/anim/BezierCubic.h"

namespace skm {

namespace {

// A time as a key's time is held, a float: a key is reached where the time
// rounds to its time or past it. A key written as 1.44 holds the float
// nearest 1.44, a little above it, and the double 1.44 a little below:
// compared as doubles, that key would be missed at 1.44.
float AsKeyTime(double time) {
    // Converting a double beyond the float range is undefined in C++, so such times become
    // infinities before the cast.
    constexpr double most = std::numeric_limits<float>::max();
    if (time > most) return std::numeric_limits<float>::infinity();
    if (time < -most) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(time);
}

// The value within the segment from key k to the next, at `time`: key k's
// own at its time and before it (before the first key), the last key's
// after it.
void Interpolate(const std::vector<Key>& keys, std::size_t k, double time, float& a, float& b) {
    const Key& from = keys[k];
    // The last test also covers a key reached only by rounding: the double 1.44 lies just below
    // the float key 1.44, and t would come out slightly negative.
    if (k + 1 == keys.size() || from.curve.kind == CurveKind::Stepped ||
        time <= static_cast<double>(from.time)) {
        a = from.a;
        b = from.b;
        return;
    }
    const Key& to = keys[k + 1];
    // The span is above 0, since the search takes the last key at or before the time and the next
    // is therefore later. With keys at 1 and 3, time 1.5 gives t = 0.25.
    const double t = (time - static_cast<double>(from.time)) /
                     (static_cast<double>(to.time) - static_cast<double>(from.time));
    const float p = CurveProgress(from.curve, t);
    a = from.a + (to.a - from.a) * p;
    b = from.b + (to.b - from.b) * p;
}

// The last key at or before `time`, or 0 when the time is before them all
// (which then holds the first key's value, as Interpolate gives it at p 0).
std::size_t Search(const std::vector<Key>& keys, double time) {
    // Finds the first key later than the time and steps back one: with keys at 0, 1 and 2, time
    // 1.5 finds index 2 and returns 1. Of several keys at one time the last wins.
    const auto after = std::upper_bound(keys.begin(), keys.end(), AsKeyTime(time),
                                        [](float t, const Key& k) { return t < k.time; });
    return after == keys.begin() ? 0 : static_cast<std::size_t>(after - keys.begin()) - 1;
}

// From the last key found: usually the same segment, or the next.
std::size_t SearchFrom(const std::vector<Key>& keys, double time, std::size_t hint) {
    const float at = AsKeyTime(time);
    // A time that has gone back before the hinted key, as when a loop wraps, falls through to the
    // full search, and so does a hint past the end.
    if (hint < keys.size() && keys[hint].time <= at) {
        // Tries the hinted segment, then the one after it. A longer jump is left to the binary
        // search.
        for (std::size_t step = 0; step < 2; ++step) {
            if (hint + 1 == keys.size() || at < keys[hint + 1].time) {
                return hint;
            }
            ++hint;
        }
    }
    return Search(keys, time);
}

// Works from the rest value, not from what `out` holds, so a second timeline for the same bone and
// channel replaces the first instead of adding to it. A rest angle of 0.5 with a key of 0.2 gives
// 0.7; a rest scale of 2 with a key of 1.5 gives 3.
void Apply(Channel channel, const BoneLocal& rest, float a, float b, BoneLocal& out) {
    switch (channel) {
        case Channel::Rotate:
            out.angle = rest.angle + a;
            break;
        case Channel::Translate:
            out.x = rest.x + a;
            out.y = rest.y + b;
            break;
        case Channel::Scale:
            out.scaleX = rest.scaleX * a;
            out.scaleY = rest.scaleY * b;
            break;
        case Channel::Skew:
            out.skew = rest.skew + a;
            break;
        case Channel::IkMix:  // a constraint's, not a bone's
            break;
    }
}

// Lane `l` of `lanes` at the segment from key k of `keys` (none: a lane
// that holds nothing, never applied): its times, values and curve.
void Decode(SegmentLanes& lanes, std::size_t l, const std::vector<Key>& keys, std::size_t k) {
    constexpr float kForever = std::numeric_limits<float>::infinity();
    // The lane may still hold another segment, so each field is set before the early returns
    // below. The span is 1 rather than 0 to keep a division by it defined.
    lanes.key[l] = static_cast<std::uint32_t>(k);
    lanes.u[l] = -1.0;
    lanes.du[l] = 0.0;
    lanes.start[l] = 0.0;
    lanes.span[l] = 1.0;
    lanes.xa[l] = lanes.xb[l] = lanes.xc[l] = 0.0;
    lanes.ya[l] = lanes.yb[l] = lanes.yc[l] = 0.0;
    lanes.xBend[l] = lanes.yBend[l] = 0.0;
    lanes.da[l] = lanes.db[l] = 0.0;
    lanes.kind[l] = SegmentLanes::Hold;
    if (keys.empty()) {
        lanes.from[l] = -kForever;
        lanes.until[l] = kForever;
        lanes.a[l] = lanes.b[l] = 0.0;
        return;
    }
    const Key& from = keys[k];
    // Before the first key the first holds; after the last, the last.
    lanes.from[l] = k == 0 ? -kForever : from.time;
    // The segment covers its start but not its end, as in Search: at the next key's own time that
    // key takes over.
    lanes.until[l] = k + 1 < keys.size() ? keys[k + 1].time : kForever;
    lanes.a[l] = from.a;
    lanes.b[l] = from.b;
    // Such a lane stays a Hold, with da and db at 0.
    if (k + 1 == keys.size() || from.curve.kind == CurveKind::Stepped) return;
    const Key& to = keys[k + 1];
    lanes.start[l] = static_cast<double>(from.time);
    lanes.span[l] = static_cast<double>(to.time) - static_cast<double>(from.time);
    lanes.da[l] = to.a - from.a;
    lanes.db[l] = to.b - from.b;
    const Curve& curve = from.curve;
    if (curve.kind == CurveKind::Linear) {
        lanes.kind[l] = SegmentLanes::Linear;
        return;
    }
    const BezierCubic x(curve.x1, curve.x2);
    const BezierCubic y(curve.y1, curve.y2);
    lanes.xa[l] = x.a;
    lanes.xb[l] = x.b;
    lanes.xc[l] = x.c;
    lanes.ya[l] = y.a;
    lanes.yb[l] = y.b;
    lanes.yc[l] = y.c;
    lanes.xBend[l] = x.MostBend();
    lanes.yBend[l] = y.MostBend();
    // With both x control values within 0 to 1, x never runs backwards along the curve, so each
    // time has one parameter. Other curves are marked apart.
    const bool monotonic =
        curve.x1 >= 0.0f && curve.x1 <= 1.0f && curve.x2 >= 0.0f && curve.x2 <= 1.0f;
    lanes.kind[l] = monotonic ? SegmentLanes::Smooth : SegmentLanes::Bezier;
}

// Every lane of a block to be decoded before it is sampled.
void MarkStale(SegmentLanes& lanes) {
    for (std::size_t l = 0; l < SegmentLanes::kLanes; ++l) {
        // An empty range, from plus to minus infinity, makes the lane due for decoding; key 0 is a
        // valid hint for any timeline that has keys.
        lanes.key[l] = 0;
        lanes.from[l] = std::numeric_limits<float>::infinity();
        lanes.until[l] = -std::numeric_limits<float>::infinity();
    }
}

// The key of `keys` a part timeline's value comes from at `time`, and how
// far towards the next one it is (0 where it holds).
std::size_t PartSegment(const std::vector<PartKey>& keys, double time, float& progress) {
    // `keys` must not be empty, as keys[k] is read in every case. Progress stays 0 at the last
    // key, so a caller may read keys[k + 1] once it finds progress other than 0.
    const auto after = std::upper_bound(keys.begin(), keys.end(), AsKeyTime(time),
                                        [](float t, const PartKey& k) { return t < k.time; });
    const std::size_t k =
        after == keys.begin() ? 0 : static_cast<std::size_t>(after - keys.begin()) - 1;
    progress = 0.0f;
    const PartKey& from = keys[k];
    if (k + 1 < keys.size() && from.curve.kind != CurveKind::Stepped &&
        time > static_cast<double>(from.time)) {
        const double t = (time - static_cast<double>(from.time)) /
                         (static_cast<double>(keys[k + 1].time) - static_cast<double>(from.time));
        progress = CurveProgress(from.curve, t);
    }
    return k;
}

}  // namespace

bool SampleParts(const Clip& clip, double time, std::span<const PartRest> parts, PartsPose& out) {
    if (out.tints.size() != parts.size() || out.images.size() != parts.size() ||
        out.order.size() != parts.size()) {
        return false;
    }
    // `out` still holds the last call's values, so the looks go back to rest before the timelines
    // overwrite some of them.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out.tints[i] = parts[i].tint;
        out.images[i] = parts[i].image;
    }
    // Clearing is skipped where nothing was deformed. This relies on the offsets being 0 whenever
    // `deformed` is false, so code that writes offsets must set the flag.
    if (out.deformed) std::fill(out.offsets.begin(), out.offsets.end(), Point2D{0.0f, 0.0f});
    out.deformed = false;
    for (std::size_t i = 0; i < out.order.size(); ++i) out.order[i] = static_cast<std::int32_t>(i);
    if (!clip.drawOrder.empty()) {
        const auto after =
            std::upper_bound(clip.drawOrder.begin(), clip.drawOrder.end(), AsKeyTime(time),
                             [](float t, const DrawOrderKey& k) { return t < k.time; });
        // With keys at 1 and 2, time 0.5 takes the first, 1.7 the first too, and 2 the second.
        const DrawOrderKey& key = after == clip.drawOrder.begin() ? *after : *(after - 1);
        if (key.parts.size() == out.order.size()) {
            std::copy(key.parts.begin(), key.parts.end(), out.order.begin());
        }
    }
    for (const PartTimeline& timeline : clip.parts) {
        // A negative part turns into a huge index in the cast and fails the range test below.
        const auto p = static_cast<std::size_t>(timeline.part);
        if (p >= parts.size() || timeline.keys.empty()) continue;
        float progress;
        const std::size_t k = PartSegment(timeline.keys, time, progress);
        const PartKey& from = timeline.keys[k];
        switch (timeline.channel) {
            case PartChannel::Tint:
                out.tints[p] = progress == 0.0f
                                   ? from.tint
                                   : MixTint(from.tint, timeline.keys[k + 1].tint, progress);
                break;
            case PartChannel::Image:
                // Progress is ignored: an image holds until the next key is reached.
                out.images[p] = from.image;
                break;
            case PartChannel::Deform: {
                const std::size_t n = parts[p].vertexCount;
                const std::size_t first = parts[p].firstVertex;
                // The offsets lie key after key, one run of n for each: a part of 4 vertices with
                // 3 keys needs 12, and key 2 starts at 8. The room left is found by subtraction,
                // as first + n could overflow.
                if (timeline.offsets.size() != n * timeline.keys.size() ||
                    first > out.offsets.size() || n > out.offsets.size() - first) {
                    break;
                }
                const Point2D* a = timeline.offsets.data() + k * n;
                Point2D* into = out.offsets.data() + first;
                if (progress == 0.0f) {
                    std::copy(a, a + n, into);
                } else {
                    // The next key's run follows directly, and it exists because progress is not
                    // 0.
                    const Point2D* b = a + n;
                    for (std::size_t v = 0; v < n; ++v) {
                        into[v] = {a[v].x + (b[v].x - a[v].x) * progress,
                                   a[v].y + (b[v].y - a[v].y) * progress};
                    }
                }
                out.deformed = true;
                break;
            }
        }
    }
    return true;
}

void ClipCursor::Reset(const Clip& clip) {
    timelines_ = clip.timelines.size();
    lanes_.resize(Blocks(timelines_));
    // Resizing keeps the blocks already there, with segments of the clip before, so they too are
    // marked.
    for (SegmentLanes& block : lanes_) MarkStale(block);
    clip_ = clip.timelines.data();
}

double ClipTime(const Clip& clip, double time, bool loop) {
    const double duration = clip.duration;
    // Negative and NaN times give 0, and so does a clip without length, which fmod could not
    // divide by.
    if (!(time > 0.0) || duration <= 0.0) return 0.0;
    // For a duration of 2 and 3 plays, time 4 gives 0, 5 gives 1, and 6 or later holds 2.
    if (!loop && clip.plays > 1) {
        // Each pass ends where the next starts; the last holds its end.
        if (time >= duration * clip.plays) return duration;
        return std::fmod(time, duration);
    }
    if (!loop) return std::min(time, duration);
    const double wrapped = std::fmod(time, duration);
    // An infinite time makes fmod return NaN, which fails the comparison and becomes 0.
    return wrapped < duration ? wrapped : 0.0;
}

bool SampleTimeline(const Timeline& timeline, double time, float& a, float& b) {
    if (timeline.keys.empty()) return false;
    Interpolate(timeline.keys, Search(timeline.keys, time), time, a, b);
    return true;
}

bool SampleClip(const Clip& clip, double time, std::span<const BoneLocal> rest,
                std::span<BoneLocal> out, ClipCursor* cursor, std::span<float> mixes) {
    if (out.size() != rest.size() ||
        (cursor != nullptr && cursor->timelines_ != clip.timelines.size())) {
        return false;
    }
    std::copy(rest.begin(), rest.end(), out.begin());
    // The count alone can't tell two clips with as many timelines apart, so the address of the
    // timelines is compared as well.
    if (cursor != nullptr && cursor->clip_ != clip.timelines.data()) {
        for (SegmentLanes& block : cursor->lanes_) MarkStale(block);
        cursor->clip_ = clip.timelines.data();
    }
    const SamplingPath path = CurrentSamplingPath();
    const float at = AsKeyTime(time);
    constexpr std::size_t kLanes = SegmentLanes::kLanes;
    // Without a cursor, each block's segments are searched for and decoded
    // here every time.
    SegmentLanes searched;
    const std::size_t count = clip.timelines.size();
    for (std::size_t first = 0; first < count; first += kLanes) {
        const std::size_t n = std::min(kLanes, count - first);
        const Timeline* timelines = clip.timelines.data() + first;
        SegmentLanes* lanes = &searched;
        if (cursor != nullptr) {
            lanes = &cursor->lanes_[first / kLanes];
            // The mask drops the lanes past the last timeline: with n = 3 it is binary 111.
            // Clearing the lowest set bit each round visits just the stale lanes, so binary 1010
            // gives lanes 1 and 3.
            for (std::uint32_t stale = StaleLanes(*lanes, at, path) & ((1u << n) - 1); stale != 0;
                 stale &= stale - 1) {
                const auto l = static_cast<std::size_t>(std::countr_zero(stale));
                const std::vector<Key>& keys = timelines[l].keys;
                Decode(*lanes, l, keys, keys.empty() ? 0 : SearchFrom(keys, time, lanes->key[l]));
            }
        } else {
            for (std::size_t l = 0; l < kLanes; ++l) {
                if (l < n && !timelines[l].keys.empty()) {
                    Decode(searched, l, timelines[l].keys, Search(timelines[l].keys, time));
                } else {
                    // `searched` starts uninitialized and SolveLanes is handed the whole block, so
                    // spare lanes are filled as well.
                    Decode(searched, l, {}, 0);
                }
            }
        }
        float a[kLanes];
        float b[kLanes];
        // The set bits are the lanes still to be solved here, with the same formula as
        // Interpolate.
        for (std::uint32_t left = SolveLanes(*lanes, time, a, b, path) & ((1u << n) - 1); left != 0;
             left &= left - 1) {
            const auto l = static_cast<std::size_t>(std::countr_zero(left));
            const double t = (time - lanes->start[l]) / lanes->span[l];
            const float p = CurveProgress(timelines[l].keys[lanes->key[l]].curve, t);
            // CurveProgress hands back no curve parameter, so none is kept as a start for the next
            // solve.
            lanes->u[l] = -1.0;
            lanes->du[l] = 0.0;
            const Key& key = timelines[l].keys[lanes->key[l]];
            const Key& next = timelines[l].keys[lanes->key[l] + 1];
            a[l] = key.a + (next.a - key.a) * p;
            b[l] = key.b + (next.b - key.b) * p;
        }
        for (std::size_t l = 0; l < n; ++l) {
            const Timeline& timeline = timelines[l];
            const auto bone = static_cast<std::size_t>(timeline.bone);
            const bool mix = timeline.channel == Channel::IkMix;
            // The index is checked against the list it is meant for, so a keyed mix is passed over
            // when the caller gives no `mixes`.
            if (bone >= (mix ? mixes.size() : out.size()) || timeline.keys.empty()) continue;
            if (mix) {
                // Entries without a timeline keep what the caller put there, which lets a preset
                // NaN mean that no mix is keyed.
                mixes[bone] = a[l];
            } else {
                Apply(timeline.channel, rest[bone], a[l], b[l], out[bone]);
            }
        }
    }
    return true;
}

}  // namespace skm
