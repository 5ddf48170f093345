#include <gtest/gtest.h>

#include "skm/anim/Clip.h"
#include "skm/anim/PartPose.h"
#include "skm/anim/Player.h"
#include "skm/anim/Sampler.h"
#include "tests/support/AllocationCounter.h"

using namespace skm;

namespace {

// Three parts over seven vertices: the second part's two vertices start at
// vertex 3.
const PartRest kParts[] = {{0, 3, 0xFFFFFFFF, 0}, {3, 2, 0x80FF0000, 1}, {5, 2, 0xFF00FF00, -1}};

PartKey TintKey(float time, std::uint32_t tint, Curve curve = {}) {
    return {time, tint, -1, curve};
}
PartKey ImageKey(float time, std::int32_t image) { return {time, 0, image, {}}; }
PartKey DeformKey(float time, Curve curve = {}) { return {time, 0, -1, curve}; }

PartsPose AtRest() {
    PartsPose pose;
    RestParts(kParts, 7, pose);
    return pose;
}

// A clip that tints the first part from black to (255, 128, 64) over a
// second, switches the second's image to none at 0.5 s, shows the third's
// image 2 on a stepped key, and deforms the second from nothing to
// (2, 4) and (-2, 0).
Clip LookClip() {
    Clip clip{"look", 1.0f, false, {}, {}, {}};
    clip.parts.push_back(
        {0, PartChannel::Tint, {TintKey(0.0f, 0xFF000000), TintKey(1.0f, 0xFFFF8040)}, {}});
    clip.parts.push_back({1, PartChannel::Image, {ImageKey(0.0f, 1), ImageKey(0.5f, -1)}, {}});
    clip.parts.push_back({1,
                          PartChannel::Deform,
                          {DeformKey(0.0f), DeformKey(1.0f)},
                          {{0, 0}, {0, 0}, {2, 4}, {-2, 0}}});
    clip.parts.push_back({2, PartChannel::Image, {ImageKey(0.25f, 2)}, {}});
    return clip;
}

TEST(PartPoseTest, EachChannelTakesItsKeysValueAtTheTime) {
    const Clip clip = LookClip();
    PartsPose pose = AtRest();
    struct Row {
        double time;
        std::uint32_t tint;   // the first part's
        std::int32_t image1;  // the second's and third's images
        std::int32_t image2;
        Point2D offset3;  // the deform's first vertex, the mesh's fourth
        Point2D offset4;
    } rows[] = {
        {0.0, 0xFF000000, 1, 2, {0, 0}, {0, 0}},
        // Each channel halfway: 127.5 rounds away from 0, to 128.
        {0.5, 0xFF804020, -1, 2, {1, 2}, {-1, 0}},
        {0.25, 0xFF402010, 1, 2, {0.5f, 1}, {-0.5f, 0}},
        {1.0, 0xFFFF8040, -1, 2, {2, 4}, {-2, 0}},
    };
    for (const Row& row : rows) {
        SampleParts(clip, row.time, kParts, pose);
        SCOPED_TRACE(row.time);
        EXPECT_EQ(pose.tints[0], row.tint);
        EXPECT_EQ(pose.tints[1], 0x80FF0000u) << "an unkeyed channel keeps its rest value";
        EXPECT_EQ(pose.images[0], 0);
        EXPECT_EQ(pose.images[1], row.image1);
        EXPECT_EQ(pose.images[2], row.image2) << "held before its one key";
        EXPECT_TRUE(pose.deformed);
        EXPECT_EQ(pose.offsets[3].x, row.offset3.x);
        EXPECT_EQ(pose.offsets[3].y, row.offset3.y);
        EXPECT_EQ(pose.offsets[4].x, row.offset4.x);
        EXPECT_EQ(pose.offsets[4].y, row.offset4.y);
        for (const std::size_t other : {0u, 1u, 2u, 5u, 6u}) {
            EXPECT_EQ(pose.offsets[other].x, 0.0f);
            EXPECT_EQ(pose.offsets[other].y, 0.0f);
        }
    }

    // A draw order holds from key to key, the first key's before it.
    Clip ordered = clip;
    ordered.drawOrder = {{0.25f, {2, 0, 1}}, {0.5f, {1, 2, 0}}};
    for (const auto& [time, order] :
         {std::pair{0.0, std::vector<std::int32_t>{2, 0, 1}}, {0.3, {2, 0, 1}}, {0.9, {1, 2, 0}}}) {
        SampleParts(ordered, time, kParts, pose);
        EXPECT_EQ(pose.order, order) << time;
    }

    // A clip without part timelines gives the rest look back, offsets and all.
    SampleParts(Clip{"none", 1.0f, false, {}, {}, {}}, 0.5, kParts, pose);
    const PartsPose rest = AtRest();
    EXPECT_EQ(pose.tints, rest.tints);
    EXPECT_EQ(pose.images, rest.images);
    EXPECT_EQ(pose.order, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_FALSE(pose.deformed);
    EXPECT_EQ(pose.offsets[3].x, 0.0f);
}

TEST(PartPoseTest, CurvesShapeTintsAndDeformsAndBadTimelinesArePassedOver) {
    Clip clip{"curves", 1.0f, false, {}, {}, {}};
    const Curve ease{CurveKind::Bezier, 0.42f, 0.0f, 0.58f, 1.0f};
    clip.parts.push_back(
        {0, PartChannel::Tint, {TintKey(0.0f, 0x00000000, ease), TintKey(1.0f, 0xFFC86400)}, {}});
    clip.parts.push_back({1,
                          PartChannel::Deform,
                          {DeformKey(0.0f, {CurveKind::Stepped}), DeformKey(1.0f)},
                          {{1, 1}, {1, 1}, {9, 9}, {9, 9}}});
    // A deform of the wrong size, and a part the rig does not have.
    clip.parts.push_back({2, PartChannel::Deform, {DeformKey(0.0f)}, {{5, 5}}});
    clip.parts.push_back({7, PartChannel::Tint, {TintKey(0.0f, 0)}, {}});
    PartsPose pose = AtRest();
    SampleParts(clip, 0.3, kParts, pose);
    const float p = CurveProgress(ease, 0.3);
    const auto channel = [&](float to) { return static_cast<std::uint32_t>(std::round(to * p)); };
    EXPECT_EQ(pose.tints[0], channel(255) << 24 | channel(200) << 16 | channel(100) << 8);
    EXPECT_EQ(pose.offsets[3].x, 1.0f) << "a stepped deform holds";
    EXPECT_EQ(pose.offsets[5].x, 0.0f) << "a deform of the wrong size is passed over";
    EXPECT_EQ(pose.tints[2], 0xFF00FF00u);

    // A curve past its ends holds each channel within 0 to 255.
    EXPECT_EQ(MixTint(0x00000000, 0xFFFFFFFF, 1.5f), 0xFFFFFFFFu);
    EXPECT_EQ(MixTint(0x80808080, 0xFFFFFFFF, -2.0f), 0x00000000u);
}

TEST(PartPoseTest, AMixRunsFromOneLookToTheOtherAndTakesTheNewImageAtOnce) {
    PartsPose from = AtRest();
    PartsPose to = AtRest();
    from.tints[0] = 0xFF000000;
    to.tints[0] = 0xFF6432C8;
    to.images[1] = 3;
    to.offsets[3] = {0.1f, -0.3f};
    to.deformed = true;
    PartsPose out = AtRest();
    MixParts(from, to, 0.5f, out);
    EXPECT_EQ(out.tints[0], 0xFF321964u);
    EXPECT_EQ(out.images[1], 3);
    to.order = {2, 1, 0};
    MixParts(from, to, 0.5f, out);
    EXPECT_EQ(out.order, to.order) << "nor half in front";
    EXPECT_EQ(out.offsets[3].x, 0.05f);
    EXPECT_EQ(out.offsets[3].y, -0.15f);
    MixParts(from, to, 1.0f, out);
    EXPECT_EQ(out.offsets[3].x, 0.1f) << "to's own bits at 1";
    EXPECT_EQ(out.offsets[3].y, -0.3f);
    EXPECT_EQ(out.tints[0], 0xFF6432C8u);
    MixParts(from, to, 0.0f, out);
    EXPECT_EQ(out.tints[0], 0xFF000000u);
    EXPECT_EQ(out.offsets[3].x, 0.0f);
    EXPECT_EQ(out.images[1], 3) << "a picture cannot be half shown";
}

// The player sets the parts with the bones: the clip's look as it plays,
// faded into from the look before, and the rest look once stopped; without
// allocating.
TEST(PartPoseTest, ThePlayerSetsThePartsFadesThemAndGivesTheRestBack) {
    const BoneSetup bones[] = {{-1, 0.0f, 0.0f, 0.0f}};
    CSkeleton skeleton(bones);
    ASSERT_TRUE(skeleton.Init());
    const Clip clips[] = {
        LookClip(),
        {"dark", 1.0f, true, {}, {{0, PartChannel::Tint, {TintKey(0.0f, 0xFF0000FF)}, {}}}, {}}};
    CAnimationPlayer player;
    player.Reset(bones, clips, 0, kParts, 7);
    EXPECT_EQ(player.Parts().tints, AtRest().tints);
    const std::uint64_t before = player.PartsSet();

    player.Play(0, 1.0, skeleton, false);
    player.ApplyTo(skeleton);
    EXPECT_NE(player.PartsSet(), before);
    EXPECT_EQ(player.Parts().tints[0], 0xFFFF8040u);
    EXPECT_EQ(player.Parts().offsets[4].x, -2.0f);

    const AllocationCounts counts = CurrentAllocations();
    player.mixSeconds = 0.2f;
    player.Play(1, 0.0, skeleton);  // fades over 0.2 s
    player.Advance(0.1);
    player.ApplyTo(skeleton);
    // Halfway from (255, 128, 64) to (0, 0, 255), 127.5 and 159.5 rounded
    // up; the deform halfway to none.
    EXPECT_EQ(player.Parts().tints[0], 0xFF8040A0u);
    EXPECT_EQ(player.Parts().offsets[4].x, -1.0f);
    player.Advance(0.2);
    player.ApplyTo(skeleton);
    EXPECT_EQ(player.Parts().tints[0], 0xFF0000FFu);
    EXPECT_EQ(player.Parts().offsets[4].x, 0.0f);
    player.Stop();
    EXPECT_EQ(CurrentAllocations().allocations, counts.allocations);
    EXPECT_EQ(player.Parts().tints, AtRest().tints);
    EXPECT_EQ(player.Parts().images, AtRest().images);
}

}  // namespace
