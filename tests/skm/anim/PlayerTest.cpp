#include <gtest/gtest.h>

#include <vector>

#include "skm/anim/Player.h"
#include "tests/support/AllocationCounter.h"

using namespace skm;

namespace {

Key K(float time, float a) { return {time, a, 0.0f, {}}; }

// A chain of three bones; "reach" turns bone 1 from 0 to 1 over a second,
// "rest" holds it at -1, "stretch" scales bone 2.
const std::vector<BoneSetup> kBones = {{-1, 0, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}};

std::vector<Clip> Clips() {
    Clip reach{"reach", 1.0f, true, {{1, Channel::Rotate, {K(0, 0), K(1, 1)}}}, {}, {}};
    Clip rest{"rest", 0.5f, false, {{1, Channel::Rotate, {K(0, -1)}}}, {}, {}};
    Clip stretch{"stretch", 1.0f, false, {{2, Channel::Scale, {{0, 1, 1, {}}, {1, 3, 1, {}}}}},
                 {},        {}};
    return {reach, rest, stretch};
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(skeleton.Init());
        player.Reset(kBones, clips);
        player.Prepare(skeleton);
    }
    // Frames of `seconds` each, as the window runs them.
    void Frames(int count, double seconds) {
        for (int i = 0; i < count; ++i) {
            player.Advance(seconds);
            player.ApplyTo(skeleton);
        }
    }
    float Angle(std::size_t bone) const { return skeleton.Bones()[bone].angle; }

    std::vector<Clip> clips = Clips();
    CSkeleton skeleton{kBones};
    CAnimationPlayer player;
};

TEST_F(PlayerTest, TheSameTimeAtAnyFrameRateIsTheSamePose) {
    player.Play(0, 0.0, skeleton, false);
    Frames(15, 1.0 / 30.0);
    const float at30 = Angle(1);
    player.Play(0, 0.0, skeleton, false);
    Frames(72, 1.0 / 144.0);
    EXPECT_NEAR(Angle(1), at30, 1e-6f);
    EXPECT_NEAR(at30, 0.5f, 1e-6f) << "half a second into a second from 0 to 1";
    player.speed = 2.0f;
    Frames(15, 1.0 / 30.0);
    EXPECT_NEAR(Angle(1), at30, 1e-5f) << "a second on at twice the speed: once round the loop";
}

// The first frame of a switch is the pose before it; the mix then runs
// straight to the new clip over the mix time, and the clip alone after.
TEST_F(PlayerTest, ACrossfadeStartsFromThePoseOnScreenWithoutAJump) {
    player.Play(0, 0.5, skeleton, false);
    player.ApplyTo(skeleton);
    const CSkeleton before = skeleton;
    player.Play(1, 0.0, skeleton);
    EXPECT_TRUE(player.Fading());
    player.ApplyTo(skeleton);
    EXPECT_EQ(Angle(1), before.Bones()[1].angle);
    EXPECT_EQ(skeleton.Bones()[2].world.m02, before.Bones()[2].world.m02);
    Frames(1, 0.1);  // half of the 0.2 s mix
    EXPECT_NEAR(Angle(1), (0.5f + -1.0f) / 2, 1e-6f);
    Frames(1, 0.15);
    EXPECT_FALSE(player.Fading());
    EXPECT_EQ(Angle(1), -1.0f);
}

TEST_F(PlayerTest, PausedThePoseOnScreenIsTheCallersAndStepsMoveAFrame) {
    player.Play(0, 0.0, skeleton, false);
    Frames(3, 0.1);
    player.Pause();
    skeleton.Angle(1) = 2.0f;  // posed by hand
    skeleton.UpdateTransforms();
    Frames(5, 0.1);
    EXPECT_EQ(Angle(1), 2.0f) << "paused, the hand pose holds";
    EXPECT_NEAR(player.Time(), 0.3, 1e-12);

    player.Step(+3);
    player.ApplyTo(skeleton);
    EXPECT_NEAR(Angle(1), 0.4f, 1e-6f) << "three frames of 1/30 s on, the clip's pose";
    player.Step(-15);
    player.ApplyTo(skeleton);
    EXPECT_NEAR(player.Time(), 0.9, 1e-9) << "a loop steps back round its start";

    player.Resume(skeleton);
    EXPECT_TRUE(player.Fading()) << "playing again fades from the pose on screen";
    player.Stop();
    EXPECT_FALSE(player.Posing());
}

TEST_F(PlayerTest, AClipThatDoesNotLoopHoldsItsEnd) {
    player.Play(2, 0.0, skeleton, false);
    Frames(30, 0.1);
    EXPECT_NEAR(player.Time(), 3.0, 1e-9) << "time goes on";
    EXPECT_EQ(skeleton.Scales()[2].x, 3.0f) << "the pose is the end's";
    EXPECT_EQ(skeleton.Bones()[2].world.m00, 3.0f);
}

// Playing, switching, fading and stepping: nothing allocated once the
// player is sized for its rig.
TEST_F(PlayerTest, PlayingAndCrossfadingAllocateNothing) {
    player.Play(0, 0.0, skeleton);
    Frames(2, 0.01);
    const AllocationCounts before = CurrentAllocations();
    Frames(50, 1.0 / 60.0);
    player.Play(1, 0.0, skeleton);
    Frames(20, 1.0 / 60.0);
    player.Play(2, 0.0, skeleton);
    Frames(20, 1.0 / 60.0);
    player.Step(1);
    player.ApplyTo(skeleton);
    player.Play(0, 0.25, skeleton);
    Frames(20, 1.0 / 60.0);
    EXPECT_EQ(CurrentAllocations().allocations, before.allocations);
}

}  // namespace

namespace {

// Another rig's skeleton, of fewer or more bones than the player's rest
// pose, is left as it is, and a clip naming bones past the rest pose plays
// the bones it has: neither is read or written past its end.
TEST(PlayerOtherRigTest, ASkeletonOfAnotherCountOfBonesIsLeftAsItIs) {
    const std::vector<BoneSetup> fewer = {{-1, 0, 0, 0}, {0, 1, 0, 0}};
    const std::vector<BoneSetup> more = {
        {-1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}};
    Clip far{"far", 1.0f,
             true,  {{9, Channel::Rotate, {K(0, 0.5f)}}, {1, Channel::Rotate, {K(0, 1)}}},
             {},    {}};
    std::vector<Clip> clips = Clips();
    clips.push_back(far);
    CAnimationPlayer player;
    player.Reset(kBones, clips);
    for (const std::vector<BoneSetup>* setup : {&fewer, &more}) {
        SCOPED_TRACE(setup->size());
        CSkeleton other(*setup);
        ASSERT_TRUE(other.Init());
        const std::vector<Bone> before(other.Bones().begin(), other.Bones().end());
        player.Play(0, 0.5, other);
        player.ApplyTo(other);
        player.Advance(0.1);
        player.ApplyTo(other);
        ASSERT_EQ(other.Bones().size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(other.Bones()[i].angle, before[i].angle) << "bone " << i;
        }
    }
    CSkeleton own(kBones);
    ASSERT_TRUE(own.Init());
    player.Play(3, 0.0, own, false);
    player.ApplyTo(own);
    EXPECT_EQ(own.Bones()[1].angle, 1.0f);
}

}  // namespace
