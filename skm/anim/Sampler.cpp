#include "skm/anim/Sampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skm {

namespace {

// A time as a key's time is held, a float: a key is reached where the time
// rounds to its time or past it. A key written as 1.44 holds the float
// nearest 1.44, a little above it, and the double 1.44 a little below:
// compared as doubles, that key would be missed at 1.44.
float AsKeyTime(double time) {
    constexpr double most = std::numeric_limits<float>::max();
    if (time > most) return std::numeric_limits<float>::infinity();
    if (time < -most) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(time);
}

// The value within the segment from key k to the next, at `time`: key k's
// own at its time and before it (before the first key), the last key's
// after it.
void Interpolate(const std::vector<Key>& keys, std::size_t k, double time, float& a, float& b,
                 float* u = nullptr) {
    const Key& from = keys[k];
    if (k + 1 == keys.size() || from.curve.kind == CurveKind::Stepped ||
        time <= static_cast<double>(from.time)) {
        a = from.a;
        b = from.b;
        return;
    }
    const Key& to = keys[k + 1];
    const double t = (time - static_cast<double>(from.time)) /
                     (static_cast<double>(to.time) - static_cast<double>(from.time));
    const float p =
        u != nullptr ? CurveProgressFrom(from.curve, t, *u) : CurveProgress(from.curve, t);
    a = from.a + (to.a - from.a) * p;
    b = from.b + (to.b - from.b) * p;
}

// The last key at or before `time`, or 0 when the time is before them all
// (which then holds the first key's value, as Interpolate gives it at p 0).
std::size_t Search(const std::vector<Key>& keys, double time) {
    const auto after = std::upper_bound(keys.begin(), keys.end(), AsKeyTime(time),
                                        [](float t, const Key& k) { return t < k.time; });
    return after == keys.begin() ? 0 : static_cast<std::size_t>(after - keys.begin()) - 1;
}

// From the last key found: usually the same segment, or the next.
std::size_t SearchFrom(const std::vector<Key>& keys, double time, std::size_t hint) {
    const float at = AsKeyTime(time);
    if (hint < keys.size() && keys[hint].time <= at) {
        for (std::size_t step = 0; step < 2; ++step) {
            if (hint + 1 == keys.size() || at < keys[hint + 1].time) {
                return hint;
            }
            ++hint;
        }
    }
    return Search(keys, time);
}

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

// The key of `keys` a part timeline's value comes from at `time`, and how
// far towards the next one it is (0 where it holds).
std::size_t PartSegment(const std::vector<PartKey>& keys, double time, float& progress) {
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
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out.tints[i] = parts[i].tint;
        out.images[i] = parts[i].image;
    }
    if (out.deformed) std::fill(out.offsets.begin(), out.offsets.end(), Point2D{0.0f, 0.0f});
    out.deformed = false;
    for (std::size_t i = 0; i < out.order.size(); ++i) out.order[i] = static_cast<std::int32_t>(i);
    if (!clip.drawOrder.empty()) {
        const auto after =
            std::upper_bound(clip.drawOrder.begin(), clip.drawOrder.end(), AsKeyTime(time),
                             [](float t, const DrawOrderKey& k) { return t < k.time; });
        const DrawOrderKey& key = after == clip.drawOrder.begin() ? *after : *(after - 1);
        if (key.parts.size() == out.order.size()) {
            std::copy(key.parts.begin(), key.parts.end(), out.order.begin());
        }
    }
    for (const PartTimeline& timeline : clip.parts) {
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
                out.images[p] = from.image;
                break;
            case PartChannel::Deform: {
                const std::size_t n = parts[p].vertexCount;
                const std::size_t first = parts[p].firstVertex;
                if (timeline.offsets.size() != n * timeline.keys.size() ||
                    first > out.offsets.size() || n > out.offsets.size() - first) {
                    break;
                }
                const Point2D* a = timeline.offsets.data() + k * n;
                Point2D* into = out.offsets.data() + first;
                if (progress == 0.0f) {
                    std::copy(a, a + n, into);
                } else {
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

void ClipCursor::Reset(const Clip& clip) { at_.assign(clip.timelines.size(), Place{}); }

double ClipTime(const Clip& clip, double time, bool loop) {
    const double duration = clip.duration;
    if (!(time > 0.0) || duration <= 0.0) return 0.0;
    if (!loop && clip.plays > 1) {
        // Each pass ends where the next starts; the last holds its end.
        if (time >= duration * clip.plays) return duration;
        return std::fmod(time, duration);
    }
    if (!loop) return std::min(time, duration);
    const double wrapped = std::fmod(time, duration);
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
        (cursor != nullptr && cursor->at_.size() != clip.timelines.size())) {
        return false;
    }
    std::copy(rest.begin(), rest.end(), out.begin());
    for (std::size_t i = 0; i < clip.timelines.size(); ++i) {
        const Timeline& timeline = clip.timelines[i];
        const auto bone = static_cast<std::size_t>(timeline.bone);
        const bool mix = timeline.channel == Channel::IkMix;
        if (bone >= (mix ? mixes.size() : out.size()) || timeline.keys.empty()) continue;
        float a;
        float b;
        if (cursor != nullptr) {
            ClipCursor::Place& place = cursor->at_[i];
            const std::size_t k = SearchFrom(timeline.keys, time, place.key);
            // Another segment's parameter is no start for this one's.
            if (k != place.key) place.u = -1.0f;
            place.key = static_cast<std::uint32_t>(k);
            Interpolate(timeline.keys, k, time, a, b, &place.u);
        } else {
            Interpolate(timeline.keys, Search(timeline.keys, time), time, a, b);
        }
        if (mix) {
            mixes[bone] = a;
        } else {
            Apply(timeline.channel, rest[bone], a, b, out[bone]);
        }
    }
    return true;
}

}  // namespace skm
