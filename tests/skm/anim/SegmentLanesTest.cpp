#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "skm/anim/Sampler.h"
#include "skm/anim/SegmentLanes.h"
#include "tests/support/CharacterClip.h"

using namespace skm;

namespace {

Key K(float time, float a, float b = 0.0f, Curve curve = {}) { return {time, a, b, curve}; }

// The path SampleClip takes, for the life of one of these.
class ScopedSamplingPath {
public:
    explicit ScopedSamplingPath(SamplingPath path) : was_(CurrentSamplingPath()) {
        EXPECT_TRUE(SetSamplingPath(path));
    }
    ~ScopedSamplingPath() { SetSamplingPath(was_); }
    ScopedSamplingPath(const ScopedSamplingPath&) = delete;
    ScopedSamplingPath& operator=(const ScopedSamplingPath&) = delete;

private:
    SamplingPath was_;
};

// A bone's five numbers, bit for bit.
std::vector<std::uint32_t> Bits(const std::vector<BoneLocal>& pose) {
    std::vector<std::uint32_t> bits;
    for (const BoneLocal& bone : pose) {
        for (const float f : {bone.angle, bone.x, bone.y, bone.scaleX, bone.scaleY, bone.skew}) {
            bits.push_back(std::bit_cast<std::uint32_t>(f));
        }
    }
    return bits;
}

// The pose every timeline's own plain search gives (SampleTimeline, one
// key searched for at a time, one curve solved at a time), set as
// SampleClip sets it: what the lanes must give.
std::vector<BoneLocal> PlainPose(const Clip& clip, double time, const std::vector<BoneLocal>& rest,
                                 std::vector<float>& mixes) {
    std::vector<BoneLocal> out = rest;
    for (const Timeline& timeline : clip.timelines) {
        float a;
        float b;
        const auto bone = static_cast<std::size_t>(timeline.bone);
        const bool mix = timeline.channel == Channel::IkMix;
        if (bone >= (mix ? mixes.size() : out.size())) continue;
        if (!SampleTimeline(timeline, time, a, b)) continue;
        switch (timeline.channel) {
            case Channel::Rotate:
                out[bone].angle = rest[bone].angle + a;
                break;
            case Channel::Translate:
                out[bone].x = rest[bone].x + a;
                out[bone].y = rest[bone].y + b;
                break;
            case Channel::Scale:
                out[bone].scaleX = rest[bone].scaleX * a;
                out[bone].scaleY = rest[bone].scaleY * b;
                break;
            case Channel::Skew:
                out[bone].skew = rest[bone].skew + a;
                break;
            case Channel::IkMix:
                mixes[bone] = a;
                break;
        }
    }
    return out;
}

// Thirteen timelines (a block of eight and five more) over five bones and a
// constraint: none with no keys, one with one, every kind of segment side by
// side in one block (straight, held, a Bezier whose x runs forward, ones
// whose x1 or x2 lies outside [0, 1], ones that overshoot in y), a stepped
// key of -0 kept as -0, a timeline naming a bone the pose lacks.
Clip MixedClip() {
    Clip clip;
    clip.name = "mixed";
    clip.duration = 4.0f;
    clip.loop = true;
    const Curve curves[] = {
        {},
        {CurveKind::Stepped},
        {CurveKind::Bezier, 0.42f, 0.0f, 0.58f, 1.0f},
        {CurveKind::Bezier, 0.68f, -0.55f, 0.265f, 1.55f},
        {CurveKind::Bezier, 1.3f, 0.2f, -0.2f, 0.9f},
        {CurveKind::Bezier, 0.0f, 1.0f, 0.0f, 1.0f},
        {CurveKind::Bezier, 1.0f, 0.0f, 1.0f, 0.0f},
    };
    std::mt19937 random(33);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    const Channel channels[] = {Channel::Rotate, Channel::Translate, Channel::Scale, Channel::Skew};
    for (int i = 0; i < 11; ++i) {
        Timeline timeline{i % 5, channels[i % 4], {}};
        float time = 0.1f * static_cast<float>(i % 3);
        for (int k = 0; time <= clip.duration; ++k) {
            timeline.keys.push_back(K(time, value(random), value(random), curves[(i + k) % 7]));
            time += 0.2f + 0.05f * static_cast<float>((i * 7 + k) % 9);
        }
        clip.timelines.push_back(std::move(timeline));
    }
    clip.timelines[3].keys.resize(1);  // one key: held at every time
    clip.timelines[6].keys.clear();    // none: sets nothing
    clip.timelines[8] = {
        2,
        Channel::Scale,
        {K(0.5f, -0.0f, -0.0f, {CurveKind::Stepped}), K(1.5f, 2.0f, -0.0f, {CurveKind::Stepped})}};
    clip.timelines.push_back(
        {0,
         Channel::IkMix,
         {K(0.0f, 0.0f), K(3.0f, 1.0f, 0.0f, {CurveKind::Bezier, 0.3f, 0.0f, 0.7f, 1.0f})}});
    clip.timelines.push_back({9, Channel::Rotate, {K(0.0f, 1.0f), K(1.0f, 2.0f)}});
    return clip;
}

// Times forward a frame at a time past the end and back to the start of a
// loop, backward, and seeking anywhere (before the first key and past the
// last among them).
std::vector<double> Times(const Clip& clip, std::uint32_t seed) {
    std::vector<double> times;
    const double duration = clip.duration;
    for (double t = 0.0; t < 2.5 * duration; t += 1.0 / 60.0) {
        times.push_back(ClipTime(clip, t, true));
    }
    for (double t = duration; t >= -0.2; t -= 1.0 / 50.0) times.push_back(t);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> anywhere(-0.5, duration + 0.5);
    for (int i = 0; i < 400; ++i) times.push_back(anywhere(random));
    return times;
}

// On every path, SampleClip with a cursor and without it gives every bit of
// each timeline's plain search, for a block of mixed kinds, timelines of
// one key and none, a count that fills no whole block, played forward
// through the loop's start, backward and seeking.
TEST(SegmentLanesTest, EveryPathGivesThePlainSearchsBitsForEveryKindOfLane) {
    const Clip mixed = MixedClip();
    const Clip character = CharacterClip(9);  // 27 timelines
    const std::vector<BoneLocal> rest = {{0.5f, 1, 2, 1, 1},
                                         {0, 3, 0, 2, 2},
                                         {-0.25f, 0, 1, 1, 0.5f},
                                         {1, -1, 0, 1, 1},
                                         {0, 0, 0, 1, 1}};
    std::vector<BoneLocal> characterRest(9, BoneLocal{0.1f, 0.2f, 0.3f, 1, 1});
    for (const SamplingPath path : AvailableSamplingPaths()) {
        const ScopedSamplingPath scoped(path);
        for (const Clip* clip : {&mixed, &character}) {
            const std::vector<BoneLocal>& r = clip == &mixed ? rest : characterRest;
            ClipCursor cursor;
            cursor.Reset(*clip);
            std::vector<BoneLocal> fast(r.size());
            std::vector<BoneLocal> plain(r.size());
            std::vector<float> mixes(1, -1.0f);
            std::vector<float> plainMixes(1, -1.0f);
            std::vector<float> wantMixes(1, -1.0f);
            for (const double t : Times(*clip, 5)) {
                const std::vector<BoneLocal> want = PlainPose(*clip, t, r, wantMixes);
                ASSERT_TRUE(SampleClip(*clip, t, r, fast, &cursor, mixes));
                ASSERT_TRUE(SampleClip(*clip, t, r, plain, nullptr, plainMixes));
                ASSERT_EQ(Bits(fast), Bits(want))
                    << clip->name << " at " << t << " on " << SamplingPathName(path);
                ASSERT_EQ(Bits(plain), Bits(want))
                    << clip->name << " at " << t << " on " << SamplingPathName(path);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(mixes[0]),
                          std::bit_cast<std::uint32_t>(wantMixes[0]));
                ASSERT_EQ(std::bit_cast<std::uint32_t>(plainMixes[0]),
                          std::bit_cast<std::uint32_t>(wantMixes[0]));
            }
        }
    }
}

// A stepped key of -0 scales by -0, not 0: a held lane keeps its key's bits.
TEST(SegmentLanesTest, AHeldLaneKeepsItsKeysBits) {
    const Clip clip = MixedClip();
    const std::vector<BoneLocal> rest(5);
    std::vector<BoneLocal> out(5);
    ClipCursor cursor;
    cursor.Reset(clip);
    ASSERT_TRUE(SampleClip(clip, 1.0, rest, out, &cursor));
    EXPECT_TRUE(std::signbit(out[2].scaleX));
    EXPECT_EQ(out[2].scaleX, 0.0f);
}

// A cursor reset for one clip and handed another of as many timelines, or
// reset for another and handed back the first: each sample is still the
// plain search's, never the other clip's segments.
TEST(SegmentLanesTest, AClipSwitchedOnTheSameCursorIsSampledAsItself) {
    const Clip first = CharacterClip(5);
    Clip second = CharacterClip(5, true);
    for (Timeline& timeline : second.timelines) {
        for (Key& key : timeline.keys) key.a += 0.5f;
    }
    ASSERT_EQ(first.timelines.size(), second.timelines.size());
    const std::vector<BoneLocal> rest(5);
    std::vector<BoneLocal> out(5);
    std::vector<float> none;
    ClipCursor cursor;
    cursor.Reset(first);
    int round = 0;
    for (double t = 0.0; t < 6.0; t += 1.0 / 30.0, ++round) {
        // Five frames of one clip, five of the other: a Reset before every
        // second switch, none before the others.
        const Clip& clip = round % 10 < 5 ? first : second;
        if (round % 20 == 10) cursor.Reset(clip);
        ASSERT_TRUE(SampleClip(clip, t, rest, out, &cursor));
        ASSERT_EQ(Bits(out), Bits(PlainPose(clip, t, rest, none))) << "at " << t;
    }
}

// The paths give each other's bits over the benchmarks' clip, played and
// seeking.
TEST(SegmentLanesTest, SseAndAvxGiveTheSameBits) {
    const auto paths = AvailableSamplingPaths();
    if (paths.size() < 2) GTEST_SKIP() << "this machine has one sampling path";
    const Clip clip = CharacterClip(64);
    const std::vector<BoneLocal> rest(64);
    std::vector<std::vector<std::uint32_t>> each[2];
    for (std::size_t p = 0; p < 2; ++p) {
        const ScopedSamplingPath scoped(paths[p]);
        ClipCursor cursor;
        cursor.Reset(clip);
        std::vector<BoneLocal> out(64);
        for (const double t : Times(clip, 8)) {
            ASSERT_TRUE(SampleClip(clip, t, rest, out, &cursor));
            each[p].push_back(Bits(out));
        }
    }
    ASSERT_EQ(each[0].size(), each[1].size());
    for (std::size_t i = 0; i < each[0].size(); ++i) ASSERT_EQ(each[0][i], each[1][i]) << i;
}

TEST(SegmentLanesTest, PathsAreNamedAndOnlyAvailableOnesAreTaken) {
    const auto paths = AvailableSamplingPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), SamplingPath::Sse2);
    EXPECT_EQ(CurrentSamplingPath(), paths.back());
    EXPECT_EQ(std::string(SamplingPathName(SamplingPath::Sse2)), "sse2");
    EXPECT_EQ(std::string(SamplingPathName(SamplingPath::Avx2)), "avx2");
    if (paths.size() == 1) {
        EXPECT_FALSE(SetSamplingPath(SamplingPath::Avx2));
    }
}

// Clips drawn at random from a seed, sampled with a cursor (played forward
// at many rates, backward, seeking, at each key's time and a float's and a
// double's step either side, before the first key and past the last) and
// without, on every path: each float is the plain search's. A failure
// names the seed, the timeline, its segment and the time, in hex.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    // In [0, n).
    std::uint32_t Below(std::uint32_t n) {
        return static_cast<std::uint32_t>((engine_() >> 11) % n);
    }
    bool OneIn(std::uint32_t n) { return Below(n) == 0; }
    // In [low, high), from the engine's bits alone (the same on every
    // standard library).
    double Uniform(double low, double high) {
        return low + (high - low) * static_cast<double>(engine_() >> 11) * 0x1p-53;
    }
    template <typename T, std::size_t N>
    T Pick(const T (&from)[N]) {
        return from[Below(static_cast<std::uint32_t>(N))];
    }

private:
    std::mt19937_64 engine_;
};

float Up(float f) { return std::nextafter(f, std::numeric_limits<float>::infinity()); }
float Down(float f) { return std::nextafter(f, -std::numeric_limits<float>::infinity()); }

float RandomValue(Random& random, float previous) {
    switch (random.Below(12)) {
        case 0:
            return -0.0f;
        case 1:
            return 0.0f;
        case 2:
            return previous;  // a flat segment
        case 3:
            return random.Pick({1e30f, -3e38f, 3.4e38f, -1e20f, 65504.0f});
        case 4:
            return random.Pick({1e-40f, -1e-45f, 1e-30f, -1.17549435e-38f});
        case 5:
            return Up(previous);
        case 6:
            return static_cast<float>(random.Uniform(-1e6, 1e6));
        default:
            return static_cast<float>(random.Uniform(-2.0, 2.0));
    }
}

// A handle's x: within [0, 1] as a rig file has it, at its ends, at a hair
// from them, now and then beyond them (a clip built in code may hold one).
float HandleX(Random& random) {
    switch (random.Below(14)) {
        case 0:
            return 0.0f;
        case 1:
            return 1.0f;
        case 2:
            return 1e-7f;
        case 3:
            return Down(1.0f);
        case 4:
            return std::numeric_limits<float>::denorm_min();
        case 5:
            return random.Pick({1.0f / 3.0f, 2.0f / 3.0f, 0.5f});
        case 6:
            return random.Pick({-0.2f, 1.3f, -1.0f, 2.0f});
        default:
            return static_cast<float>(random.Uniform(0.0, 1.0));
    }
}

// A handle's y: anywhere, overshooting far now and then.
float HandleY(Random& random) {
    switch (random.Below(12)) {
        case 0:
            return 0.0f;
        case 1:
            return 1.0f;
        case 2:
            return random.Pick({-1e3f, 1e3f, 1e6f, -1e6f, 1e12f});
        case 3:
            return random.Pick({1e-7f, -1e-7f, Down(1.0f), -0.0f});
        case 4:
            return static_cast<float>(random.Uniform(-10.0, 10.0));
        default:
            return static_cast<float>(random.Uniform(-0.5, 1.5));
    }
}

Curve RandomCurve(Random& random) {
    switch (random.Below(5)) {
        case 0:
            return {};
        case 1:
            return {CurveKind::Stepped};
        default:
            break;
    }
    Curve curve{CurveKind::Bezier, HandleX(random), HandleY(random), HandleX(random),
                HandleY(random)};
    switch (random.Below(8)) {
        case 0:  // both handles at one point
            curve.x2 = curve.x1;
            curve.y2 = curve.y1;
            break;
        case 1:  // very flat
            curve.y1 = curve.y2 = random.Pick({0.0f, 1.0f, 0.5f});
            break;
        case 2:  // very steep: x stalls at an end
            curve.x1 = curve.x2 = random.Pick({0.0f, 1.0f});
            break;
        case 3:  // the handles at the curve's own ends: a straight line
            curve = {CurveKind::Bezier, 0.0f, 0.0f, 1.0f, 1.0f};
            break;
        default:
            break;
    }
    return curve;
}

// Strictly increasing key times within [0, duration], some a float's step
// apart, the first at 0 and the last at the duration now and then.
std::vector<float> RandomTimes(Random& random, float duration, std::uint32_t count) {
    std::vector<float> times;
    for (std::uint32_t k = 0; k < count; ++k) {
        times.push_back(static_cast<float>(random.Uniform(0.0, duration)));
    }
    std::sort(times.begin(), times.end());
    if (!times.empty() && random.OneIn(3)) times.front() = 0.0f;
    if (!times.empty() && random.OneIn(3)) times.back() = duration;
    std::vector<float> kept;
    for (std::size_t k = 0; k < times.size(); ++k) {
        float t = times[k];
        if (!kept.empty() && (random.OneIn(6) || t <= kept.back())) t = Up(kept.back());
        if (t > duration) break;
        kept.push_back(t);
    }
    return kept;
}

Clip RandomClip(Random& random, std::uint32_t timelines) {
    Clip clip;
    clip.name = "random";
    clip.duration = random.Pick({1e-6f, 0.001f, 1.0f, 1.0f, 4.0f, 4.0f, 30.0f, 1e5f, 1e7f});
    clip.loop = !random.OneIn(4);
    const Channel channels[] = {Channel::Rotate, Channel::Translate, Channel::Scale, Channel::Skew,
                                Channel::IkMix};
    for (std::uint32_t i = 0; i < timelines; ++i) {
        const Channel channel = random.Pick(channels);
        // Bones 0 to 5 of a pose of 5, constraints 0 to 2 of 2: a few out
        // of reach, several timelines on one bone's channel.
        Timeline timeline{
            static_cast<std::int32_t>(random.Below(channel == Channel::IkMix ? 3 : 6)),
            channel,
            {}};
        std::uint32_t count = random.Below(41);
        if (random.OneIn(6)) count = random.Below(3);
        float a = RandomValue(random, 0.0f);
        float b = RandomValue(random, 0.0f);
        for (const float time : RandomTimes(random, clip.duration, count)) {
            timeline.keys.push_back(K(time, a, b, RandomCurve(random)));
            a = RandomValue(random, a);
            b = RandomValue(random, b);
        }
        clip.timelines.push_back(std::move(timeline));
    }
    return clip;
}

// The times a clip is sampled at, in the order sampled.
std::vector<double> RandomPlay(Random& random, const Clip& clip) {
    const double duration = clip.duration;
    std::vector<double> special = {0.0,
                                   -0.0,
                                   duration,
                                   std::nextafter(duration, 1e300),
                                   std::nextafter(duration, -1e300),
                                   std::numeric_limits<double>::denorm_min(),
                                   -std::numeric_limits<double>::denorm_min(),
                                   1e-300,
                                   -duration,
                                   2.0 * duration,
                                   1e300,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity()};
    for (const Timeline& timeline : clip.timelines) {
        for (const Key& key : timeline.keys) {
            if (!random.OneIn(3)) continue;
            const double at = key.time;
            special.insert(
                special.end(),
                {at, std::nextafter(at, 1e300), std::nextafter(at, -1e300),
                 static_cast<double>(Up(key.time)), static_cast<double>(Down(key.time))});
        }
    }
    const std::size_t fixed = special.size();
    std::vector<double> times;
    auto play = [&](double from, double step, int frames) {
        for (int i = 0; i < frames; ++i) {
            const double t = from + step * i;
            times.push_back(clip.loop ? ClipTime(clip, t, true) : t);
            if (random.OneIn(16))
                times.push_back(special[random.Below(static_cast<std::uint32_t>(special.size()))]);
        }
    };
    const double rates[] = {24.0, 30.0, 60.0, 144.0, 1000.0, 7.3, 0.5};
    for (int run = 0; run < 3; ++run) {
        const double rate = random.OneIn(4) ? random.Uniform(1.0, 500.0) : random.Pick(rates);
        // Frames of the rate in the clip's own seconds: a clip of a
        // millionth of a second played over as many frames as a long one.
        const double step = (duration / 4.0) * (60.0 / rate) / 15.0;
        const double start = random.OneIn(2) ? 0.0 : random.Uniform(-0.1, 1.1) * duration;
        play(start, random.OneIn(4) ? -step : step, 40 + static_cast<int>(random.Below(40)));
        for (int i = 0; i < 10; ++i) times.push_back(random.Uniform(-0.1, 1.1) * duration);
    }
    for (int i = 0; i < 30; ++i) {
        times.push_back(special[random.Below(static_cast<std::uint32_t>(special.size()))]);
    }
    // Every one of the times that are no key's, each after a random one.
    for (std::size_t i = 0; i < fixed; ++i) {
        times.insert(times.begin() + random.Below(static_cast<std::uint32_t>(times.size())),
                     special[i]);
    }
    return times;
}

// Which of a bone's six numbers a field is, by name.
const char* const kFields[] = {"angle", "x", "y", "scaleX", "scaleY", "skew"};

std::string Hex(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

std::string DescribeKey(const Key& key) {
    const char* kinds[] = {"linear", "stepped", "bezier"};
    std::string text = std::string("{t ") + Hex(key.time) + " a " + Hex(key.a) + " b " +
                       Hex(key.b) + " " + kinds[static_cast<int>(key.curve.kind)];
    if (key.curve.kind == CurveKind::Bezier) {
        text.append(std::string(" ") + Hex(key.curve.x1) + " " + Hex(key.curve.y1) + " " +
                    Hex(key.curve.x2) + " " + Hex(key.curve.y2));
    }
    return text + "}";
}

// The last of the clip's timelines that sets `field` of `bone` (or a
// constraint's mix, for a negative field), the segment it is in at `time`
// and its keys.
std::string DescribeTimeline(const Clip& clip, std::size_t bone, int field, double time) {
    const Channel channels[] = {Channel::Rotate, Channel::Translate, Channel::Translate,
                                Channel::Scale,  Channel::Scale,     Channel::Skew};
    const Channel wanted = field < 0 ? Channel::IkMix : channels[field];
    for (std::size_t i = clip.timelines.size(); i-- > 0;) {
        const Timeline& timeline = clip.timelines[i];
        if (timeline.channel != wanted || static_cast<std::size_t>(timeline.bone) != bone ||
            timeline.keys.empty()) {
            continue;
        }
        const float at = time > 3.5e38    ? std::numeric_limits<float>::infinity()
                         : time < -3.5e38 ? -std::numeric_limits<float>::infinity()
                                          : static_cast<float>(time);
        const auto after = std::upper_bound(timeline.keys.begin(), timeline.keys.end(), at,
                                            [](float t, const Key& k) { return t < k.time; });
        const std::size_t k = after == timeline.keys.begin()
                                  ? 0
                                  : static_cast<std::size_t>(after - timeline.keys.begin()) - 1;
        std::string text = std::string("timeline ") + std::to_string(i) + " (" +
                           ChannelName(wanted) + " of " + std::to_string(bone) + ", " +
                           std::to_string(timeline.keys.size()) + " keys), key " +
                           std::to_string(k) + " " + DescribeKey(timeline.keys[k]);
        if (k + 1 < timeline.keys.size()) {
            text.append(std::string(" to ") + DescribeKey(timeline.keys[k + 1]));
        }
        return text;
    }
    return "no timeline";
}

// Where two poses (and mixes) first differ, or "" where every bit agrees.
std::string FirstDifference(const Clip& clip, double time, const std::vector<BoneLocal>& got,
                            const std::vector<float>& gotMixes, const std::vector<BoneLocal>& want,
                            const std::vector<float>& wantMixes) {
    const std::vector<std::uint32_t> g = Bits(got);
    const std::vector<std::uint32_t> w = Bits(want);
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (g[i] == w[i]) continue;
        return std::string("bone ") + std::to_string(i / 6) + " " + kFields[i % 6] + " " +
               Hex(std::bit_cast<float>(g[i])) + " where the plain search gives " +
               Hex(std::bit_cast<float>(w[i])) + ", " +
               DescribeTimeline(clip, i / 6, static_cast<int>(i % 6), time);
    }
    for (std::size_t i = 0; i < gotMixes.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(gotMixes[i]) ==
            std::bit_cast<std::uint32_t>(wantMixes[i])) {
            continue;
        }
        return std::string("mix ") + std::to_string(i) + " " + Hex(gotMixes[i]) +
               " where the plain search gives " + Hex(wantMixes[i]) + ", " +
               DescribeTimeline(clip, i, -1, time);
    }
    return "";
}

std::uint64_t EnvironmentNumber(const char* name, std::uint64_t otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

// Each seed's clips: three to share one cursor, two of one count of
// timelines (switched between with no Reset, as the cursor allows) and
// one of another (a Reset before it and after it). Returns the clips
// sampled.
std::uint64_t CheckSeed(std::uint64_t seed) {
    Random random(seed);
    const std::uint32_t shared = 1 + random.Below(40);
    std::uint32_t other = 1 + random.Below(40);
    if (other == shared) other = shared % 40 + 1;
    const Clip clips[] = {RandomClip(random, shared), RandomClip(random, shared),
                          RandomClip(random, other)};
    std::vector<BoneLocal> rest(5);
    for (BoneLocal& bone : rest) {
        bone = {RandomValue(random, 1.0f), RandomValue(random, 1.0f), RandomValue(random, 1.0f),
                RandomValue(random, 1.0f), RandomValue(random, 1.0f), RandomValue(random, 1.0f)};
    }
    std::vector<std::vector<double>> plays;
    for (const Clip& clip : clips) plays.push_back(RandomPlay(random, clip));
    // The order the clips take the cursor in, a few frames each.
    std::vector<std::size_t> order;
    for (int i = 0; i < 12; ++i) order.push_back(random.Below(3));
    for (const SamplingPath path : AvailableSamplingPaths()) {
        const ScopedSamplingPath scoped(path);
        ClipCursor cursor;
        if (random.OneIn(2)) cursor.Reserve(40);
        cursor.Reset(clips[order[0]]);
        std::size_t was = order[0];
        std::size_t next[3] = {0, 0, 0};
        std::vector<BoneLocal> fast(rest.size());
        std::vector<BoneLocal> plain(rest.size());
        std::vector<float> mixes(2);
        std::vector<float> plainMixes(2);
        std::vector<float> wantMixes(2);
        for (std::size_t turn = 0; turn < order.size() * 8; ++turn) {
            const std::size_t c = order[turn / 8 % order.size()];
            const Clip& clip = clips[c];
            if (clip.timelines.size() != clips[was].timelines.size() || random.OneIn(8)) {
                cursor.Reset(clip);
            }
            was = c;
            const std::vector<double>& times = plays[c];
            // Each turn takes the next eighth of the clip's times, the last
            // turn all the rest.
            const std::size_t end = turn + 1 == order.size() * 8
                                        ? times.size()
                                        : std::min(times.size(), next[c] + times.size() / 8 + 1);
            for (; next[c] < end; ++next[c]) {
                const double t = times[next[c]];
                std::fill(mixes.begin(), mixes.end(), -1.0f);
                std::fill(plainMixes.begin(), plainMixes.end(), -1.0f);
                std::fill(wantMixes.begin(), wantMixes.end(), -1.0f);
                const std::vector<BoneLocal> want = PlainPose(clip, t, rest, wantMixes);
                // Written out only for a failure: it would cost more than the sampling.
                const auto where = [&] {
                    return std::string("seed ") + std::to_string(seed) + ", clip " +
                           std::to_string(c) + " of " + std::to_string(clip.timelines.size()) +
                           " timelines (duration " + Hex(clip.duration) + "), time " + Hex(t) +
                           " (sample " + std::to_string(next[c]) + "), on " +
                           SamplingPathName(path) + ": ";
                };
                if (!SampleClip(clip, t, rest, fast, &cursor, mixes) ||
                    !SampleClip(clip, t, rest, plain, nullptr, plainMixes)) {
                    ADD_FAILURE() << where() << "refused";
                    return 0;
                }
                const std::string cursorDiff =
                    FirstDifference(clip, t, fast, mixes, want, wantMixes);
                if (!cursorDiff.empty()) {
                    ADD_FAILURE() << where() << "with the cursor, " << cursorDiff;
                    return 0;
                }
                const std::string plainDiff =
                    FirstDifference(clip, t, plain, plainMixes, want, wantMixes);
                if (!plainDiff.empty()) {
                    ADD_FAILURE() << where() << "without a cursor, " << plainDiff;
                    return 0;
                }
            }
        }
    }
    return 3;
}

// Seeds that once found a fault, by what they found: the smallest time past
// a key at 0, where t rounds to 0 and the plain solve adds the next key's
// difference times 0 (a -0 key gives 0; a difference that overflows, NaN),
// and the lanes held the key's own bits (17, 89); a Bezier whose y handle
// lies a million out, its parameter taken as settled where y's rounding,
// growing with its coefficients, could still move it a float (8515).
TEST(SegmentLanesTest, RandomClipsThatOnceFoundAFault) {
    const std::uint64_t seeds[] = {17, 89, 8515};
    for (const std::uint64_t seed : seeds) EXPECT_EQ(CheckSeed(seed), 3u) << "seed " << seed;
}

// Just past a key at 0, at times whose t rounds to 0: the plain search's
// bits, a -0 turned to 0 and an overflowing difference to NaN.
TEST(SegmentLanesTest, JustPastAKeyAtZeroIsThePlainSearchs) {
    struct Case {
        float a0;
        float a1;
        Curve curve;
        double time;
    };
    const double least = std::numeric_limits<double>::denorm_min();
    const Curve bezier{CurveKind::Bezier, 0.25f, -0.5f, 0.75f, 1.5f};
    const Case cases[] = {
        {-0.0f, 1.0f, {}, least},
        {-0.0f, 1.0f, bezier, least},
        {-0.0f, 1.0f, {}, 4 * least},
        {-0.0f, -1.0f, bezier, least},
        {-3e38f, 3e38f, {}, least},
        {3e38f, -3e38f, bezier, least},
        {-0.0f, 2.0f, {}, std::nextafter(0.0, 1.0) * 2},
    };
    for (const SamplingPath path : AvailableSamplingPaths()) {
        const ScopedSamplingPath scoped(path);
        for (const Case& c : cases) {
            Clip clip;
            clip.duration = 10.0f;
            clip.timelines.push_back(
                {0, Channel::IkMix, {K(0.0f, c.a0, 0.0f, c.curve), K(10.0f, c.a1)}});
            float want;
            float b;
            ASSERT_TRUE(SampleTimeline(clip.timelines[0], c.time, want, b));
            const std::vector<BoneLocal> rest(1);
            std::vector<BoneLocal> out(1);
            for (const bool withCursor : {false, true}) {
                ClipCursor cursor;
                cursor.Reset(clip);
                std::vector<float> mix(1, 7.0f);
                ASSERT_TRUE(
                    SampleClip(clip, c.time, rest, out, withCursor ? &cursor : nullptr, mix));
                EXPECT_EQ(std::bit_cast<std::uint32_t>(mix[0]), std::bit_cast<std::uint32_t>(want))
                    << Hex(c.a0) << " to " << Hex(c.a1) << " at " << Hex(c.time) << " on "
                    << SamplingPathName(path) << (withCursor ? " with" : " without")
                    << " a cursor: " << Hex(mix[0]) << ", not " << Hex(want);
            }
        }
    }
}

// SKM_LANES_SEEDS and SKM_LANES_FIRST_SEED run more seeds, or others.
TEST(SegmentLanesTest, RandomClipsGiveThePlainSearchsBitsOnEveryPath) {
    const std::uint64_t first = EnvironmentNumber("SKM_LANES_FIRST_SEED", 1);
    const std::uint64_t seeds = EnvironmentNumber("SKM_LANES_SEEDS", 20);
    std::uint64_t clips = 0;
    int failed = 0;
    for (std::uint64_t seed = first; seed < first + seeds && failed < 10; ++seed) {
        const std::uint64_t checked = CheckSeed(seed);
        failed += checked == 0 ? 1 : 0;
        clips += checked;
    }
    EXPECT_EQ(clips, 3 * seeds);
}

}  // namespace
