#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "skm/ik/IkConstraints.h"
#include "skm/ik/IkSolver.h"
#include "tests/support/AllocationCounter.h"

using namespace skm;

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

// A leg whose bones carry lengths: the thigh 3 long, the shin 4, and the
// shin's one child (a strap, off its axis) nowhere near its end. The shin's
// end is 4 along its x axis, whatever hangs from it.
BoneSetup Lengthed(BoneSetup b, float length) {
    b.length = length;
    return b;
}

const std::vector<BoneSetup> kLeg = {{-1, 0, 0, 0},
                                     Lengthed({0, 0, 0, 0}, 3),
                                     Lengthed({1, 3, 0, 0}, 4),
                                     {2, 1, 0.5f, 0},
                                     {0, 0, 0, 0}};
constexpr std::size_t kThigh = 1;
constexpr std::size_t kShin = 2;

Point2D Along(const CSkeleton& s, std::size_t b, float distance) {
    return TransformPoint(s.Bones()[b].world, {distance, 0});
}

TEST(IkLengthTest, TwoBonesReachWithTheChildsLength) {
    // Within 7 and beyond 1 of the hip: (5, 0) makes the right angle of a
    // 3-4-5 triangle at the knee.
    for (const Point2D target : {Point2D{5, 0}, Point2D{0, -6.5f}, Point2D{-2, 1.5f}}) {
        for (const int bend : {+1, -1}) {
            CSkeleton leg(kLeg);
            ASSERT_TRUE(leg.Init());
            SolveTwoBone(leg, kThigh, kShin, target, bend, 1.0f);
            EXPECT_LT(Distance(Along(leg, kShin, 4), target), 1e-4f)
                << target.x << "," << target.y << " bend " << bend;
            EXPECT_NEAR(Distance(Joint(leg, kThigh), Joint(leg, kShin)), 3.0f, 1e-5f);
        }
    }
    // The chain, too, reaches with the shin's length.
    CSkeleton leg(kLeg);
    ASSERT_TRUE(leg.Init());
    const std::size_t chain[] = {kThigh, kShin};
    SolveChain(leg, chain, {4, 3});
    EXPECT_LT(Distance(Along(leg, kShin, 4), {4, 3}), 1e-3f);
}

// A length of 0 reaches nowhere, and the runtime the lengths come from
// then aims instead: the parent points the child's joint at the target and
// the child its x axis. A lone bone aims its x axis, whatever its length or
// its children's places.
TEST(IkLengthTest, ALengthOfZeroAimsAtTheTarget) {
    struct Case {
        Point2D target;
        float shinWorld;  // the shin's x axis, in the world, once solved
    };
    // Beyond the thigh the shin points on to the target; nearer, back at it.
    const Case cases[] = {{{5, 2}, std::atan2(2.0f, 5.0f)},
                          {{0, -7}, -kPi / 2},
                          {{1, 1}, std::atan2(1.0f, 1.0f) - kPi}};
    for (const Case& c : cases) {
        std::vector<BoneSetup> bones = kLeg;
        bones[kShin].length = 0;
        CSkeleton leg(bones);
        ASSERT_TRUE(leg.Init());
        SolveTwoBone(leg, kThigh, kShin, c.target, -1, 1.0f);
        const float towards = std::atan2(c.target.y, c.target.x);
        const Point2D knee = Joint(leg, kShin);
        EXPECT_NEAR(std::remainder(std::atan2(knee.y, knee.x) - towards, 2 * kPi), 0.0f, 1e-5f)
            << c.target.x << "," << c.target.y;
        const Matrix2D& shin = leg.Bones()[kShin].world;
        EXPECT_NEAR(std::remainder(std::atan2(shin.m10, shin.m00) - c.shinWorld, 2 * kPi), 0.0f,
                    1e-5f)
            << c.target.x << "," << c.target.y;
    }
    for (const float length : {0.0f, 2.5f}) {
        std::vector<BoneSetup> bones = kLeg;
        bones[kShin].length = length;
        CSkeleton leg(bones);
        ASSERT_TRUE(leg.Init());
        SolveAim(leg, kShin, {3, -5}, 1.0f);  // straight below the knee
        EXPECT_NEAR(leg.Bones()[kShin].angle, -kPi / 2, 1e-6f) << length;
    }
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

// A figure that may be flipped to face the other way: a root and a body,
// turned and set off from the origin; on the body a shoulder, a forearm
// and a hand of two, two and one unit, and a target bone.
const std::vector<BoneSetup> kFigure = {{-1, 0.5f, -0.25f, 0.3f}, {0, 1, 0.5f, -0.7f},
                                        {1, 0.5f, 0.5f, 0.4f},    {2, 2, 0, 0.2f},
                                        {3, 2, 0, -0.1f},         {1, 0, 0, 0}};
constexpr std::size_t kBody = 1;
constexpr std::size_t kUpper = 2;
constexpr std::size_t kLower = 3;
constexpr std::size_t kTip = 4;
constexpr std::size_t kGoal = 5;

// The ways a figure is solved: every solver, and the constraints.
enum class Solver {
    Aim,
    TwoBoneBendingOneWay,
    TwoBoneBendingTheOther,
    Chain,
    AimConstraint,
    TwoBoneConstraint
};
constexpr Solver kSolvers[] = {
    Solver::Aim,   Solver::TwoBoneBendingOneWay, Solver::TwoBoneBendingTheOther,
    Solver::Chain, Solver::AimConstraint,        Solver::TwoBoneConstraint};

const char* Name(Solver solver) {
    switch (solver) {
        case Solver::Aim:
            return "aim";
        case Solver::TwoBoneBendingOneWay:
            return "two bones, bend +1";
        case Solver::TwoBoneBendingTheOther:
            return "two bones, bend -1";
        case Solver::Chain:
            return "chain";
        case Solver::AimConstraint:
            return "aim constraint";
        case Solver::TwoBoneConstraint:
            return "two-bone constraint";
    }
    return "?";
}

// The world point the solver brings to the target: the aimed bone's end,
// or the chain's.
Point2D Reacher(const CSkeleton& s, Solver solver) {
    switch (solver) {
        case Solver::Aim:
        case Solver::AimConstraint:
            return Joint(s, kLower);
        case Solver::Chain:
            return TransformPoint(s.Bones()[kTip].world, BoneEnd(s, kTip));
        default:
            return Joint(s, kTip);
    }
}

void Solve(CSkeleton& s, Solver solver) {
    const Point2D goal = Joint(s, kGoal);
    IkConstraint constraint;
    constraint.bones[0] = kUpper;
    constraint.target = kGoal;
    switch (solver) {
        case Solver::Aim:
            SolveAim(s, kUpper, goal, 1.0f);
            return;
        case Solver::TwoBoneBendingOneWay:
            SolveTwoBone(s, kUpper, kLower, goal, +1, 1.0f);
            return;
        case Solver::TwoBoneBendingTheOther:
            SolveTwoBone(s, kUpper, kLower, goal, -1, 1.0f);
            return;
        case Solver::Chain: {
            const std::size_t chain[] = {kUpper, kLower, kTip};
            SolveChain(s, chain, goal, 64, 1e-6f);
            return;
        }
        case Solver::AimConstraint:
            break;
        case Solver::TwoBoneConstraint:
            constraint.bones[1] = kLower;
            constraint.count = 2;
            constraint.bend = -1;
            break;
    }
    CIkConstraints constraints;
    constraints.Reset({&constraint, 1});
    constraints.Apply(s);
}

struct Flip {
    const char* what;
    std::size_t bone;  // the bone whose scale mirrors
    Scale2D scale;
};

// A character flipped by a negative scale above the chain (facing left,
// scale x -1; upside down, scale y -1; or both) is solved in its own
// handedness: each solver reaches the target, from any target, with the
// very angles that solve the figure unflipped for the target at the same
// place on the body, so that the flipped pose is the mirror image. And a
// chain whose first bone flips itself reaches too. (Solved in the world's
// handedness instead, the two bones land on the target's mirror image,
// several units off, and the aim turns away from it.)
TEST(IkMirroredTest, AFlippedFigureReachesItsTargetAsItsMirrorImage) {
    const Flip flips[] = {
        {"body flipped in x", kBody, {-1, 1}},
        {"body flipped in y", kBody, {1, -1}},
        {"body flipped in both", kBody, {-1, -1}},
        {"root flipped in x", 0, {-1, 1}},
        {"the chain's first bone flipped in x", kUpper, {-1, 1}},
        {"the chain's first bone flipped in y", kUpper, {1, -1}},
    };
    for (const Flip& flip : flips) {
        for (const Solver solver : kSolvers) {
            for (const Point2D onBody : {Point2D{2.5f, 2}, Point2D{-1, 3}, Point2D{1.5f, -2}}) {
                const auto what = [&] {
                    return std::string(flip.what) + ", " + Name(solver) + ", target at " +
                           std::to_string(onBody.x) + "," + std::to_string(onBody.y);
                };
                CSkeleton plain(kFigure);
                ASSERT_TRUE(plain.Init());
                plain.OffsetX(kGoal) = onBody.x;
                plain.OffsetY(kGoal) = onBody.y;
                plain.UpdateTransforms();
                CSkeleton flipped = plain;
                flipped.Scale(flip.bone) = flip.scale;
                flipped.UpdateTransforms();
                Solve(plain, solver);
                Solve(flipped, solver);

                const Point2D goal = Joint(flipped, kGoal);
                const Point2D end = Reacher(flipped, solver);
                if (solver == Solver::Aim || solver == Solver::AimConstraint) {
                    const Point2D from = Joint(flipped, kUpper);
                    const float miss =
                        std::remainder(std::atan2(end.y - from.y, end.x - from.x) -
                                           std::atan2(goal.y - from.y, goal.x - from.x),
                                       2 * kPi);
                    EXPECT_NEAR(miss, 0.0f, 1e-5f) << what() << ": aimed at the target";
                } else {
                    EXPECT_LT(Distance(end, goal), 1e-4f) << what() << ": reached";
                }
                if (flip.bone != kBody && flip.bone != 0) continue;
                for (std::size_t b = 0; b < kFigure.size(); ++b) {
                    EXPECT_NEAR(
                        std::remainder(flipped.Bones()[b].angle - plain.Bones()[b].angle, 2 * kPi),
                        0.0f, 1e-4f)
                        << what() << ": bone " << b << " as unflipped";
                }
            }
        }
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

// Bones composed apart: a forearm that does not inherit its upper arm's
// rotation (its angle is then a world direction), or its scale (under an
// upper arm scaled 1.5 it keeps its own axes), or a skewed one. Each solver
// reaches a reachable target, with finite angles, as on a plain arm: the
// angle a bone's frame is measured from is the world's own where it
// inherits no rotation. (Under a parent scaled unevenly no solver here is
// exact, a bone that inherits all included: they leave a scale's size out.)
TEST(IkApartTest, BonesComposedApartReachTheirTargets) {
    struct Case {
        const char* name;
        bool inheritRotation;
        bool inheritScale;
        float skew;
    };
    for (const Case& c :
         {Case{"inheriting all", true, true, 0.0f}, Case{"no rotation", false, true, 0.0f},
          Case{"no scale", true, false, 0.0f}, Case{"neither", false, false, 0.0f},
          Case{"skewed", true, true, 0.4f}}) {
        std::vector<BoneSetup> bones = kArm;
        bones[kShoulder].scaleX = 1.5f;
        bones[kShoulder].scaleY = 1.5f;
        bones[kForearm].inheritRotation = c.inheritRotation;
        bones[kForearm].inheritScale = c.inheritScale;
        bones[kForearm].skew = c.skew;
        for (const Point2D target : {Point2D{3, 1}, Point2D{-1, 2.5f}, Point2D{0.5f, -3}}) {
            for (const int bend : {+1, -1}) {
                CSkeleton arm(bones);
                ASSERT_TRUE(arm.Init());
                SolveTwoBone(arm, kShoulder, kForearm, target, bend, 1.0f);
                for (const Bone& b : arm.Bones()) {
                    ASSERT_TRUE(std::isfinite(b.angle)) << c.name;
                }
                // The two-bone solution is exact only where the forearm
                // turns with the upper arm as a rigid frame; a second solve
                // from there (as the next frame does) closes in.
                for (int again = 0; again < 8; ++again) {
                    SolveTwoBone(arm, kShoulder, kForearm, target, bend, 1.0f);
                }
                EXPECT_LT(Distance(Joint(arm, kHand), target), 1e-3f)
                    << c.name << ", two bones, " << target.x << "," << target.y;
            }
            CSkeleton chain(bones);
            ASSERT_TRUE(chain.Init());
            const std::size_t links[] = {kShoulder, kForearm};
            SolveChain(chain, links, target, 64, 1e-4f);
            EXPECT_LT(Distance(Joint(chain, kHand), target), 1e-3f)
                << c.name << ", chain, " << target.x << "," << target.y;
            CSkeleton aim(bones);
            ASSERT_TRUE(aim.Init());
            SolveAim(aim, kForearm, target, 1.0f);
            const Point2D elbow = Joint(aim, kForearm);
            const Point2D hand = Joint(aim, kHand);
            const float along = std::atan2(hand.y - elbow.y, hand.x - elbow.x);
            const float wanted = std::atan2(target.y - elbow.y, target.x - elbow.x);
            EXPECT_NEAR(std::remainder(along - wanted, 2 * kPi), 0.0f, 1e-4f)
                << c.name << ", aim, " << target.x << "," << target.y;
        }
    }
}

// A bone past the skeleton's, given to a solver, in every build: it returns
// false (SolveChain -1) and the skeleton is as it was. The old solvers
// indexed the bones with it and wrote an angle past them.
TEST(IkOutOfRangeTest, ASolverGivenABonePastTheSkeletonChangesNothing) {
    CSkeleton skeleton(kArm);
    ASSERT_TRUE(skeleton.Init());
    skeleton.Angle(kShoulder) = 0.3f;
    skeleton.UpdateTransforms();
    const std::vector<Bone> before(skeleton.Bones().begin(), skeleton.Bones().end());
    const auto unchanged = [&] {
        return std::memcmp(skeleton.Bones().data(), before.data(), before.size() * sizeof(Bone)) ==
               0;
    };
    const Point2D target{1.0f, 3.0f};
    const std::size_t past = kArm.size();
    for (const std::size_t bone : {past, past + 1, std::size_t{1000}, SIZE_MAX}) {
        SCOPED_TRACE(bone);
        EXPECT_FALSE(SolveAim(skeleton, bone, target, 1.0f));
        EXPECT_TRUE(unchanged());
        EXPECT_FALSE(SolveTwoBone(skeleton, kShoulder, bone, target, 1, 1.0f));
        EXPECT_FALSE(SolveTwoBone(skeleton, bone, kForearm, target, 1, 1.0f));
        EXPECT_TRUE(unchanged());
        const std::size_t chain[] = {kShoulder, kForearm, bone};
        EXPECT_EQ(SolveChain(skeleton, chain, target), -1);
        const std::size_t first[] = {bone, kForearm};
        EXPECT_EQ(SolveChain(skeleton, first, target), -1);
        EXPECT_TRUE(unchanged());
        const Point2D end = BoneEnd(skeleton, bone);
        EXPECT_EQ(end.x, 1.0f);
        EXPECT_EQ(end.y, 0.0f);
    }
    // The same calls on the skeleton's bones solve, as ever.
    EXPECT_TRUE(SolveTwoBone(skeleton, kShoulder, kForearm, target, 1, 1.0f));
    EXPECT_NEAR(Distance(Joint(skeleton, kHand), target), 0.0f, 1e-4f);
}

// A rig's constraint that names what the skeleton has not, or a count of
// bones other than 1 or 2, is passed over whole: the pose is as posed,
// every bit, and the constraints after it still solve. The old Apply read
// a third bone past the constraint's two and wrote its angle past its own
// room, and aimed the first bone of a count of 0.
TEST(IkOutOfRangeTest, ConstraintsNamingWhatTheSkeletonHasNotArePassedOver) {
    IkConstraint good;
    good.name = "reach";
    good.bones[0] = static_cast<std::int32_t>(kShoulder);
    good.bones[1] = static_cast<std::int32_t>(kForearm);
    good.count = 2;
    good.target = static_cast<std::int32_t>(kTarget);
    struct Broken {
        const char* name;
        void (*spoil)(IkConstraint&);
    };
    const Broken cases[] = {
        {"a count of 3", [](IkConstraint& k) { k.count = 3; }},
        {"a count of 0", [](IkConstraint& k) { k.count = 0; }},
        {"a count of -1", [](IkConstraint& k) { k.count = -1; }},
        {"a count of a million", [](IkConstraint& k) { k.count = 1'000'000; }},
        {"its first bone past the skeleton", [](IkConstraint& k) { k.bones[0] = 5; }},
        {"a negative first bone", [](IkConstraint& k) { k.bones[0] = -3; }},
        {"its target past the skeleton", [](IkConstraint& k) { k.target = 99; }},
        {"a negative target", [](IkConstraint& k) { k.target = -2; }},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        CSkeleton posed(kArm);
        ASSERT_TRUE(posed.Init());
        posed.OffsetX(kTarget) = 1;
        posed.OffsetY(kTarget) = 3;
        posed.Angle(kHand) = 0.4f;
        posed.UpdateTransforms();
        CSkeleton solvedAlone = posed;
        IkConstraint broken = good;
        c.spoil(broken);
        CIkConstraints constraints;
        constraints.Reset({&broken, 1});
        for (int frame = 0; frame < 3; ++frame) constraints.Apply(posed);
        CSkeleton untouched(kArm);
        ASSERT_TRUE(untouched.Init());
        untouched.OffsetX(kTarget) = 1;
        untouched.OffsetY(kTarget) = 3;
        untouched.Angle(kHand) = 0.4f;
        untouched.UpdateTransforms();
        EXPECT_EQ(
            std::memcmp(posed.Bones().data(), untouched.Bones().data(), posed.Bones().size_bytes()),
            0);

        // Before a good one, which solves as it does alone.
        const IkConstraint both[] = {broken, good};
        constraints.Reset(both);
        constraints.Apply(posed);
        CIkConstraints alone;
        alone.Reset({&good, 1});
        alone.Apply(solvedAlone);
        EXPECT_EQ(std::memcmp(posed.Bones().data(), solvedAlone.Bones().data(),
                              posed.Bones().size_bytes()),
                  0);
    }
}

}  // namespace

// Each solver, and the constraints, recompute the bones they turn and the
// bones below them alone: those get the bits a full pass gives after the
// solve, and a bone beside the chain (the target's, on the root) keeps its
// transforms though its angle has been changed since the last pass. Before,
// every solve recomputed the whole skeleton.
TEST(IkOnlyTheChainTest, ASolveRecomputesItsChainAndTheBonesBelowAlone) {
    std::vector<BoneSetup> bones = kArm;
    bones.push_back({kHand, 1, 0, 0.3f});  // a finger, below the chain
    const Point2D target = {1.0f, 3.0f};
    struct Case {
        const char* name;
        void (*solve)(CSkeleton&, Point2D);
    };
    const Case cases[] = {
        {"aim", [](CSkeleton& s, Point2D t) { SolveAim(s, kForearm, t, 1.0f); }},
        {"two bones",
         [](CSkeleton& s, Point2D t) { SolveTwoBone(s, kShoulder, kForearm, t, 1, 1.0f); }},
        {"chain",
         [](CSkeleton& s, Point2D t) {
             const std::size_t links[] = {kShoulder, kForearm};
             SolveChain(s, links, t, 4, 0.0f);
         }},
        {"constraint",
         [](CSkeleton& s, Point2D) {
             IkConstraint reach;
             reach.bones[0] = kShoulder;
             reach.bones[1] = kForearm;
             reach.count = 2;
             reach.target = kTarget;
             CIkConstraints constraints;
             constraints.Reset({&reach, 1});
             constraints.Apply(s);
             // The second application puts the pose back first, then solves.
             constraints.Apply(s);
         }},
    };
    for (const Case& c : cases) {
        CSkeleton skeleton(bones);
        ASSERT_TRUE(skeleton.Init());
        skeleton.OffsetX(kTarget) = target.x;
        skeleton.OffsetY(kTarget) = target.y;
        skeleton.UpdateTransforms();
        const Matrix2D beside = skeleton.Bones()[kTarget].world;
        skeleton.Angle(kTarget) = 1.0f;  // not recomputed since
        c.solve(skeleton, target);
        EXPECT_EQ(std::memcmp(&skeleton.Bones()[kTarget].world, &beside, sizeof beside), 0)
            << c.name << ": the bone beside the chain was recomputed";
        CSkeleton whole = skeleton;
        whole.Angle(kTarget) = 0.0f;
        skeleton.Angle(kTarget) = 0.0f;
        whole.UpdateTransforms();
        EXPECT_TRUE(whole.Bones()[kShoulder].angle != 0.0f || whole.Bones()[kForearm].angle != 0.0f)
            << c.name << ": the chain was turned";
        for (std::size_t b = 0; b < bones.size(); ++b) {
            EXPECT_EQ(
                std::memcmp(&skeleton.Bones()[b].world, &whole.Bones()[b].world, sizeof(Matrix2D)),
                0)
                << c.name << ", bone " << b;
            EXPECT_EQ(
                std::memcmp(&skeleton.Bones()[b].joint, &whole.Bones()[b].joint, sizeof(Matrix2D)),
                0)
                << c.name << ", bone " << b;
        }
    }
}
