#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "skm/anim/Sampler.h"
#include "tests/support/CharacterClip.h"

using namespace skm;

namespace {

Key K(float time, float a, float b = 0.0f, Curve curve = {}) { return {time, a, b, curve}; }

// Two bones at rest, angles 0.5 and 0, offsets (1, 2) and (3, 0), scale 1
// and 2; the clip names bone 1 only.
const std::vector<BoneLocal> kRest = {{0.5f, 1, 2, 1, 1}, {0, 3, 0, 2, 2}};

Clip Wave() {
    Clip clip;
    clip.name = "wave";
    clip.duration = 2.0f;
    clip.loop = true;
    clip.timelines = {
        {1, Channel::Rotate, {K(0, 0), K(1, 1.2f), K(2, 0)}},
        {1, Channel::Translate, {K(0.5f, 1, -1, {CurveKind::Stepped}), K(1.5f, 3, 3)}},
        {1, Channel::Scale, {K(0, 1, 1), K(2, 2, 0.5f)}},
    };
    return clip;
}

std::vector<BoneLocal> At(const Clip& clip, double time) {
    std::vector<BoneLocal> out(kRest.size());
    SampleClip(clip, time, kRest, out);
    return out;
}

TEST(SamplerTest, KeysGiveTheirValuesExactlyOnTheRestPose) {
    const Clip clip = Wave();
    const auto at1 = At(clip, 1.0);
    EXPECT_EQ(at1[1].angle, 0.0f + 1.2f) << "rest angle plus the key's";
    EXPECT_EQ(at1[0].angle, 0.5f) << "a bone the clip does not name stays at rest";
    EXPECT_EQ(at1[0].x, 1.0f);
    const auto at15 = At(clip, 1.5);
    EXPECT_EQ(at15[1].x, 3.0f + 3.0f) << "rest offset plus the key's";
    EXPECT_EQ(at15[1].y, 0.0f + 3.0f);
    const auto at2 = At(clip, 2.0);
    EXPECT_EQ(at2[1].scaleX, 2.0f * 2.0f) << "rest scale times the key's";
    EXPECT_EQ(at2[1].scaleY, 2.0f * 0.5f);
}

TEST(SamplerTest, LinearSegmentsRunStraightAndSteppedOnesHold) {
    const Clip clip = Wave();
    EXPECT_EQ(At(clip, 0.5)[1].angle, 0.6f) << "the midpoint of 0 .. 1.2";
    EXPECT_NEAR(At(clip, 1.75)[1].angle, 0.3f, 1e-7f);
    // The translation holds its first key's value until the next key, and
    // before the first key too; after the last it holds the last.
    for (const double t : {0.0, 0.25, 0.5, 1.0, 1.4999}) {
        EXPECT_EQ(At(clip, t)[1].x, 3.0f + 1.0f) << t;
        EXPECT_EQ(At(clip, t)[1].y, -1.0f) << t;
    }
    EXPECT_EQ(At(clip, 1.9)[1].x, 6.0f);
    EXPECT_EQ(At(clip, 1.0)[1].scaleX, 2.0f * 1.5f);
}

TEST(SamplerTest, TimeWrapsAtTheDurationOfALoopAndHoldsAtTheEndOfAnyOther) {
    const Clip clip = Wave();
    EXPECT_EQ(ClipTime(clip, 2.0, true), 0.0) << "the end of a loop is its start";
    EXPECT_EQ(ClipTime(clip, 2.5, true), 0.5);
    EXPECT_EQ(ClipTime(clip, 7.0, true), 1.0);
    EXPECT_EQ(ClipTime(clip, 2.5, false), 2.0);
    EXPECT_EQ(ClipTime(clip, -1.0, false), 0.0);
    EXPECT_EQ(ClipTime(clip, -1.0, true), 0.0);
    const auto wrapped = At(clip, ClipTime(clip, 2.5, true));
    const auto first = At(clip, 0.5);
    EXPECT_EQ(wrapped[1].angle, first[1].angle);
}

// A clip played three times runs each pass from its start, and holds its end
// once the third is over; a loop switched on plays for ever all the same.
TEST(SamplerTest, AClipPlayedACountOfTimesRunsThemThenHoldsItsEnd) {
    Clip clip = Wave();
    clip.loop = false;
    clip.plays = 3;
    const struct {
        double time;
        bool loop;
        double clipTime;
    } rows[] = {{0.5, false, 0.5}, {2.0, false, 0.0}, {2.5, false, 0.5},  {5.5, false, 1.5},
                {6.0, false, 2.0}, {9.0, false, 2.0}, {-1.0, false, 0.0}, {9.0, true, 1.0}};
    for (const auto& row : rows) {
        EXPECT_EQ(ClipTime(clip, row.time, row.loop), row.clipTime) << row.time << " " << row.loop;
    }
    EXPECT_EQ(PlayedSeconds(clip), 6.0);
    clip.plays = 1;
    EXPECT_EQ(ClipTime(clip, 2.5, false), 2.0) << "once, as before";
    EXPECT_EQ(PlayedSeconds(clip), 2.0);
}

bool SameBits(const std::vector<BoneLocal>& a, const std::vector<BoneLocal>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (const auto member : {&BoneLocal::angle, &BoneLocal::x, &BoneLocal::y,
                                  &BoneLocal::scaleX, &BoneLocal::scaleY}) {
            if (std::bit_cast<std::uint32_t>(a[i].*member) !=
                std::bit_cast<std::uint32_t>(b[i].*member)) {
                return false;
            }
        }
    }
    return true;
}

// The cursor only shortens the search: played forward in small and large
// steps, scrubbed back and forth at random, and against the plain binary
// search of every timeline, every bit the same.
TEST(SamplerTest, TheCursorChangesNoBitWhateverTheOrderOfTimes) {
    Clip clip;
    clip.duration = 10.0f;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    for (int t = 0; t < 6; ++t) {
        Timeline timeline{t % 2, static_cast<Channel>(t % 3), {}};
        for (int k = 0; k <= 40; ++k) {
            const Curve curve = k % 3 == 0   ? Curve{CurveKind::Bezier, 0.3f, 0.1f, 0.7f, 1.2f}
                                : k % 3 == 1 ? Curve{CurveKind::Stepped}
                                             : Curve{};
            timeline.keys.push_back(
                K(0.25f * static_cast<float>(k), value(random), value(random), curve));
        }
        clip.timelines.push_back(timeline);
    }
    ClipCursor cursor;
    cursor.Reset(clip);
    std::vector<BoneLocal> fast(kRest.size());
    std::vector<double> times;
    for (double t = -0.5; t < 11.0; t += 1.0 / 144.0) times.push_back(t);
    for (double t = 0.0; t < 10.0; t += 0.7) times.push_back(t);
    std::uniform_real_distribution<double> anywhere(-1.0, 11.0);
    for (int i = 0; i < 500; ++i) times.push_back(anywhere(random));
    for (const double t : times) {
        SampleClip(clip, t, kRest, fast, &cursor);
        ASSERT_TRUE(SameBits(fast, At(clip, t))) << "at " << t;
        for (const Timeline& timeline : clip.timelines) {
            float a;
            float b;
            SampleTimeline(timeline, t, a, b);
            const BoneLocal& got = fast[static_cast<std::size_t>(timeline.bone)];
            const BoneLocal& rest = kRest[static_cast<std::size_t>(timeline.bone)];
            if (timeline.channel == Channel::Rotate) {
                ASSERT_EQ(got.angle, rest.angle + a);
            }
        }
    }
}

// The benchmarks' clip, 64 bones of Bezier, stepped and linear keys, played
// through the cursor forward a frame at a time, backward, and seeking: each
// curve's solve starts where the last ended, and every bit is the plain
// sampling's.
TEST(SamplerCursorTest, TheBenchmarksClipPlayedAnyWayIsThePlainSampling) {
    const Clip clip = CharacterClip(64);
    const std::vector<BoneLocal> rest(64);
    std::vector<BoneLocal> fast(64);
    std::vector<BoneLocal> plain(64);
    std::vector<double> times;
    for (double t = 0.0; t <= 10.0; t += 1.0 / 60.0) times.push_back(t);
    for (double t = 10.0; t >= 0.0; t -= 1.0 / 60.0) times.push_back(t);
    std::mt19937 random(41);
    std::uniform_real_distribution<double> anywhere(0.0, 10.0);
    for (int i = 0; i < 600; ++i) times.push_back(anywhere(random));
    ClipCursor cursor;
    cursor.Reset(clip);
    for (const double t : times) {
        ASSERT_TRUE(SampleClip(clip, t, rest, fast, &cursor));
        ASSERT_TRUE(SampleClip(clip, t, rest, plain));
        ASSERT_TRUE(SameBits(fast, plain)) << "at " << t;
    }
}

}  // namespace
