#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "ik/IkConstraints.h"
#include "ik/IkSolver.h"
#include "tests/support/AllocationCounter.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// An arm on a fixed root: the shoulder at the origin, the elbow two units
// along, the hand (the forearm's end, its child's joint) two more; and a
// target bone beside it, on the root.
const std::vector<BoneSetup> kArm = {
    {-1, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 0, 0}, {2, 2, 0, 0}, {0, 0, 0, 0}};
constexpr std::size_t kShoulder = 1;
constexpr std::size_t kForearm = 2;
constexpr std::size_t kHand = 3;
constexpr std::size_t kTarget = 4;

Point2D Joint(const CSkeleton& s, std::size_t b) {
    return {s.Bones()[b].world.m02, s.Bones()[b].world.m12};
}

float Distance(Point2D a, Point2D b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The turn at the elbow, from the upper arm's direction to the forearm's:
// positive counter-clockwise.
float Bend(const CSkeleton& s) {
    const float upper = std::atan2(Joint(s, kForearm).y - Joint(s, kShoulder).y,
                                   Joint(s, kForearm).x - Joint(s, kShoulder).x);
    const float lower = std::atan2(Joint(s, kHand).y - Joint(s, kForearm).y,
                                   Joint(s, kHand).x - Joint(s, kForearm).x);
    return std::remainder(lower - upper, 2 * kPi);
}

class IkSolverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(arm.Init()); }
    CSkeleton arm{kArm};
};

TEST_F(IkSolverTest, AReachableTargetIsReachedWithEitherBend) {
    for (const Point2D target :
         {Point2D{3, 1}, Point2D{-1, 2.5f}, Point2D{0.5f, -3}, Point2D{1, 0}}) {
        for (const int bend : {+1, -1}) {
            SolveTwoBone(arm, kShoulder, kForearm, target, bend, 1.0f);
            EXPECT_LT(Distance(Joint(arm, kHand), target), 1e-4f) << target.x << "," << target.y;
            EXPECT_GT(Bend(arm) * static_cast<float>(bend), 0.0f) << "the bend is kept";
            EXPECT_NEAR(Distance(Joint(arm, kShoulder), Joint(arm, kForearm)), 2.0f, 1e-5f)
                << "lengths unchanged";
        }
    }
}

TEST_F(IkSolverTest, AnUnreachableTargetStraightensTheChainTowardsIt) {
    const Point2D target = {-6, 8};  // ten units away; the arm reaches four
    SolveTwoBone(arm, kShoulder, kForearm, target, +1, 1.0f);
    EXPECT_NEAR(Bend(arm), 0.0f, 2e-3f) << "straight";
    const Point2D hand = Joint(arm, kHand);
    EXPECT_NEAR(hand.x, -6.0f * 0.4f, 1e-3f) << "along the line to the target";
    EXPECT_NEAR(hand.y, 8.0f * 0.4f, 1e-3f);
}

TEST_F(IkSolverTest, DegenerateTargetsAndBonesGiveFiniteAngles) {
    // A target on the root joint; then bones of no length at all.
    SolveTwoBone(arm, kShoulder, kForearm, {0, 0}, +1, 1.0f);
    for (const Bone& b : arm.Bones()) EXPECT_TRUE(std::isfinite(b.angle));
    EXPECT_GT(Bend(arm), 0.0f) << "folded, with its bend";
    const std::vector<BoneSetup> flat = {{-1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}};  // no lengths
    CSkeleton none(flat);
    ASSERT_TRUE(none.Init());
    SolveTwoBone(none, 0, 1, {1, 1}, -1, 1.0f);
    SolveAim(none, 1, {1, 1}, 1.0f);
    SolveTwoBone(none, 0, 1, {NAN, 1}, 1, 1.0f);
    for (const Bone& b : none.Bones()) EXPECT_TRUE(std::isfinite(b.angle));
}

TEST_F(IkSolverTest, MixZeroLeavesThePoseAndOneReaches) {
    arm.Angle(kShoulder) = 0.3f;
    arm.Angle(kForearm) = -0.2f;
    arm.UpdateTransforms();
    SolveTwoBone(arm, kShoulder, kForearm, {1, 3}, +1, 0.0f);
    EXPECT_EQ(arm.Bones()[kShoulder].angle, 0.3f);
    EXPECT_EQ(arm.Bones()[kForearm].angle, -0.2f);
    SolveTwoBone(arm, kShoulder, kForearm, {1, 3}, +1, 1.0f);
    EXPECT_LT(Distance(Joint(arm, kHand), {1, 3}), 1e-4f);
}

// A target swept in a straight line, within reach, right through the
// shoulder and out the other side: the elbow never flips over.
TEST_F(IkSolverTest, ATargetSweptPastTheRootFlipsNoBend) {
    for (const int bend : {+1, -1}) {
        for (int i = 0; i <= 400; ++i) {
            const float s = -3.5f + 7.0f * static_cast<float>(i) / 400.0f;
            SolveTwoBone(arm, kShoulder, kForearm, {s, 0.3f * s}, bend, 1.0f);
            ASSERT_GT(Bend(arm) * static_cast<float>(bend), 0.0f)
                << "frame " << i << ", bend " << bend;
            ASSERT_TRUE(std::isfinite(arm.Bones()[kShoulder].angle));
        }
    }
}

TEST_F(IkSolverTest, OneBoneAimsItsEndAtTheTarget) {
    SolveAim(arm, kShoulder, {0, 5}, 1.0f);
    EXPECT_NEAR(arm.Bones()[kShoulder].angle, kPi / 2, 1e-6f);
    EXPECT_NEAR(Joint(arm, kForearm).x, 0.0f, 1e-6f);
    EXPECT_NEAR(Joint(arm, kForearm).y, 2.0f, 1e-6f);
}

// Eight bones of one unit: a target within reach is reached within the
// sweeps allowed, with every length kept, and nothing allocated.
TEST(IkChainTest, ALongChainReachesByDescentWithoutAllocating) {
    std::vector<BoneSetup> chain = {{-1, 0, 0, 0}};
    for (int i = 1; i <= 8; ++i) chain.push_back({i - 1, 1, 0, 0});
    CSkeleton skeleton(chain);
    ASSERT_TRUE(skeleton.Init());
    const std::size_t bones[] = {0, 1, 2, 3, 4, 5, 6, 7};
    const AllocationCounts before = CurrentAllocations();
    const int sweeps = SolveChain(skeleton, bones, {3, 4}, 64, 1e-4f);
    EXPECT_EQ(CurrentAllocations().allocations, before.allocations);
    EXPECT_LT(sweeps, 64);
    EXPECT_LT(Distance(Joint(skeleton, 8), {3, 4}), 1e-4f);
    for (std::size_t i = 1; i < 9; ++i) {
        EXPECT_NEAR(Distance(Joint(skeleton, i - 1), Joint(skeleton, i)), 1.0f, 1e-5f);
    }
}

// Applied every frame, a constraint of mix one half holds its place: it
// starts each time from the pose as posed, not from its last solution. A
// pose set anew is taken up.
TEST(IkConstraintsTest, AMixBelowOneHoldsFrameAfterFrame) {
    CSkeleton skeleton(kArm);
    ASSERT_TRUE(skeleton.Init());
    skeleton.OffsetX(kTarget) = 1;
    skeleton.OffsetY(kTarget) = 3;
    skeleton.UpdateTransforms();
    IkConstraint reach;
    reach.name = "reach";
    reach.bones[0] = kShoulder;
    reach.bones[1] = kForearm;
    reach.count = 2;
    reach.target = kTarget;
    reach.mix = 0.5f;
    CIkConstraints constraints;
    constraints.Reset({&reach, 1});
    const AllocationCounts before = CurrentAllocations();
    constraints.Apply(skeleton);
    EXPECT_EQ(CurrentAllocations().allocations, before.allocations) << "nothing allocated";
    const float first = skeleton.Bones()[kShoulder].angle;
    EXPECT_NE(first, 0.0f);
    for (int frame = 0; frame < 20; ++frame) constraints.Apply(skeleton);
    EXPECT_EQ(skeleton.Bones()[kShoulder].angle, first) << "no creeping";
    skeleton.Angle(kShoulder) = 1.0f;  // posed anew, by hand
    constraints.Apply(skeleton);
    EXPECT_NE(skeleton.Bones()[kShoulder].angle, first);
    constraints.Constraints()[0].mix = 0.0f;
    constraints.Apply(skeleton);
    EXPECT_EQ(skeleton.Bones()[kShoulder].angle, 1.0f) << "mix 0: the pose as posed";
}

}  // namespace
