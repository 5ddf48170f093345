#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "skm/anim/ClipPose.h"
#include "skm/anim/Pose.h"

using namespace skm;

namespace {

bool SameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

const BoneSetup kRest[] = {{-1, 0.0f, 0.0f, 0.1f}, {0, 2.0f, 0.0f, -0.2f}, {1, 2.0f, 0.5f, 0.3f}};

// Two parts over four vertices.
const PartRest kParts[] = {{0, 2, 0xFFFFFFFF, 0}, {2, 2, 0xFF808080, 1}};

// Turns and moves two bones, keys the second constraint's mix (and not the
// first's), tints the second part and deforms it.
Clip Swing() {
    Clip clip{"swing", 2.0f, true, {}, {}, {}};
    clip.timelines.push_back(
        {1, Channel::Rotate, {{0.0f, 0.0f, 0, {}}, {1.0f, 0.8f, 0, {}}, {2.0f, 0.0f, 0, {}}}});
    clip.timelines.push_back(
        {2, Channel::Translate, {{0.0f, 0.0f, 0.0f, {}}, {2.0f, -1.0f, 0.5f, {}}}});
    clip.timelines.push_back({1, Channel::IkMix, {{0.0f, 1.0f, 0, {}}, {2.0f, 0.2f, 0, {}}}});
    clip.parts.push_back(
        {1, PartChannel::Tint, {{0.0f, 0xFF000000, -1, {}}, {2.0f, 0xFFFFFFFF, -1, {}}}, {}});
    clip.parts.push_back({1,
                          PartChannel::Deform,
                          {{0.0f, 0, -1, {}}, {2.0f, 0, -1, {}}},
                          {{0, 0}, {0, 0}, {0.5f, 0.25f}, {-0.5f, 0}}});
    return clip;
}

// The clip's look at each moment is SampleClip's bones and mixes (every
// mix left NaN first, whatever it held) and SampleParts' parts, bit for
// bit; without parts to sample, the parts are left as they were.
TEST(ClipPoseTest, TheBonesMixesAndPartsAreTheSamplersOwn) {
    const Clip clip = Swing();
    std::vector<BoneLocal> rest(std::size(kRest));
    ASSERT_TRUE(RestPose(kRest, rest));
    for (const bool withParts : {true, false}) {
        for (const double at : {0.0, 0.37, 1.0, 1.999, 2.0}) {
            SCOPED_TRACE(testing::Message() << "at " << at << (withParts ? ", parts" : ""));
            ClipCursor cursor;
            cursor.Reset(clip);
            std::vector<BoneLocal> bones(rest.size());
            std::vector<float> mixes = {7.0f, 7.0f};  // stale: none keyed for the first
            PartsPose parts;
            RestParts(kParts, 4, parts);
            parts.tints[0] = 0x12345678;  // a look left from before
            const std::span<const PartRest> partRest =
                withParts ? std::span<const PartRest>(kParts) : std::span<const PartRest>{};
            ASSERT_TRUE(SampleClipPose(clip, at, rest, cursor, bones, mixes, partRest, parts));

            std::vector<BoneLocal> wantBones(rest.size());
            std::vector<float> wantMixes = {std::nanf(""), std::nanf("")};
            ASSERT_TRUE(SampleClip(clip, at, rest, wantBones, nullptr, wantMixes));
            PartsPose wantParts;
            RestParts(kParts, 4, wantParts);
            wantParts.tints[0] = 0x12345678;
            if (withParts) {
                ASSERT_TRUE(SampleParts(clip, at, kParts, wantParts));
            }

            for (std::size_t b = 0; b < bones.size(); ++b) {
                EXPECT_TRUE(SameBits(bones[b].angle, wantBones[b].angle) &&
                            SameBits(bones[b].x, wantBones[b].x) &&
                            SameBits(bones[b].y, wantBones[b].y))
                    << "bone " << b;
            }
            EXPECT_TRUE(std::isnan(mixes[0]));
            EXPECT_TRUE(SameBits(mixes[1], wantMixes[1]));
            EXPECT_EQ(parts.tints, wantParts.tints);
            EXPECT_EQ(parts.images, wantParts.images);
            EXPECT_EQ(parts.order, wantParts.order);
            EXPECT_EQ(parts.deformed, wantParts.deformed);
            ASSERT_EQ(parts.offsets.size(), wantParts.offsets.size());
            for (std::size_t v = 0; v < parts.offsets.size(); ++v) {
                EXPECT_TRUE(SameBits(parts.offsets[v].x, wantParts.offsets[v].x) &&
                            SameBits(parts.offsets[v].y, wantParts.offsets[v].y))
                    << "vertex " << v;
            }
        }
    }
}

// Spans the sampler refuses: false, and the bones left as they were.
TEST(ClipPoseTest, RefusedSpansAreSaidAndLeftAlone) {
    const Clip clip = Swing();
    std::vector<BoneLocal> rest(std::size(kRest));
    ASSERT_TRUE(RestPose(kRest, rest));
    ClipCursor cursor;
    cursor.Reset(clip);
    std::vector<BoneLocal> bones(rest.size() - 1, BoneLocal{9.0f, 9.0f, 9.0f, 9.0f, 9.0f});
    std::vector<float> mixes(2);
    PartsPose parts;
    RestParts(kParts, 4, parts);
    EXPECT_FALSE(SampleClipPose(clip, 0.5, rest, cursor, bones, mixes, kParts, parts));
    for (const BoneLocal& b : bones) EXPECT_EQ(b.angle, 9.0f);

    std::vector<BoneLocal> room(rest.size());
    PartsPose unsized;  // not sized for the parts
    EXPECT_FALSE(SampleClipPose(clip, 0.5, rest, cursor, room, mixes, kParts, unsized));
    EXPECT_TRUE(unsized.tints.empty());
}

}  // namespace
