#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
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

}  // namespace
