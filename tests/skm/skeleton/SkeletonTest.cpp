#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "skm/skeleton/Skeleton.h"
#include "tests/support/MatrixExpect.h"
#include "tests/support/StraightFromTheFormula.h"

using namespace skm;

// The rest pose, world y up, two units per bone:
//
//     (0,0)    (2,0)    (4,0)    (6,0)
//       0 ------ 1 ------ 2 ------ 3
//                          \------ 4     (bone 4 sits on bone 3)

namespace {

constexpr std::size_t kBones = 5;
constexpr float kHalfPi = 1.5707964f;

using Angles = std::array<float, kBones>;

Matrix2D Turn(float angle, Point2D at) {
    Matrix2D m;
    m.SetRotation(angle);
    m.SetTranslation(at.x, at.y);
    return m;
}

class SkeletonTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(skeleton.Init()); }

    void Pose(const Angles& angles) {
        for (std::size_t i = 0; i < kBones; ++i) skeleton.Angle(i) = angles[i];
        skeleton.UpdateTransforms();
    }

    CSkeleton skeleton;
};

TEST_F(SkeletonTest, InitBuildsTheRestPose) {
    ASSERT_EQ(skeleton.Bones().size(), kBones);
    ASSERT_EQ(skeleton.InverseBind().size(), kBones);
    const int parents[kBones] = {-1, 0, 1, 2, 2};
    for (std::size_t i = 0; i < kBones; ++i) {
        const Bone& bone = skeleton.Bones()[i];
        EXPECT_EQ(bone.parent, parents[i]) << "bone " << i;
        EXPECT_EQ(bone.x, REST_POSE[i].x) << "bone " << i;
        EXPECT_EQ(bone.y, REST_POSE[i].y) << "bone " << i;
        EXPECT_EQ(bone.angle, 0.0f) << "bone " << i;
    }
}

// Each pose gives every bone's joint position and the turn of its joint and
// world frames: a joint frame has its parent's orientation, a world frame
// adds the bone's own angle.
struct PoseCase {
    const char* name;
    Angles angles;
    std::array<Point2D, kBones> joints;
    Angles jointTurn;
    Angles worldTurn;
    float tolerance;
};

void PrintTo(const PoseCase& c, std::ostream* out) { *out << c.name; }

class SkeletonPoseTest : public SkeletonTest, public ::testing::WithParamInterface<PoseCase> {};

TEST_P(SkeletonPoseTest, GivesTheExpectedJointAndWorldFrames) {
    const PoseCase& c = GetParam();
    Pose(c.angles);
    for (std::size_t i = 0; i < kBones; ++i) {
        const Bone& bone = skeleton.Bones()[i];
        EXPECT_TRUE(MatrixNear(bone.joint, Turn(c.jointTurn[i], c.joints[i]), c.tolerance))
            << "joint of bone " << i;
        EXPECT_TRUE(MatrixNear(bone.world, Turn(c.worldTurn[i], c.joints[i]), c.tolerance))
            << "world of bone " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Poses, SkeletonPoseTest,
    ::testing::Values(PoseCase{"rest",
                               {0, 0, 0, 0, 0},
                               {{{0, 0}, {2, 0}, {4, 0}, {6, 0}, {6, 0}}},
                               {0, 0, 0, 0, 0},
                               {0, 0, 0, 0, 0},
                               0.0f},
                      PoseCase{"bone1Half",
                               {0, 0.5f, 0, 0, 0},
                               {{{0, 0},
                                 {2, 0},
                                 {3.7551651f, 0.9588511f},
                                 {5.5103302f, 1.9177022f},
                                 {5.5103302f, 1.9177022f}}},
                               {0, 0, 0.5f, 0.5f, 0.5f},
                               {0, 0.5f, 0.5f, 0.5f, 0.5f},
                               kMatrixTolerance},
                      PoseCase{"rootHalf",
                               {0.5f, 0, 0, 0, 0},
                               {{{0, 0},
                                 {1.7551651f, 0.9588511f},
                                 {3.5103302f, 1.9177022f},
                                 {5.2654953f, 2.8765533f},
                                 {5.2654953f, 2.8765533f}}},
                               {0, 0.5f, 0.5f, 0.5f, 0.5f},
                               {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
                               kMatrixTolerance},
                      PoseCase{"rootHalfBone2BackQuarter",
                               {0.5f, 0, -0.25f, 0, 0},
                               {{{0, 0},
                                 {1.7551651f, 0.9588511f},
                                 {3.5103302f, 1.9177022f},
                                 {5.4481549f, 2.4125102f},
                                 {5.4481549f, 2.4125102f}}},
                               {0, 0.5f, 0.5f, 0.25f, 0.25f},
                               {0.5f, 0.5f, 0.25f, 0.25f, 0.25f},
                               kMatrixTolerance},
                      PoseCase{"bone3Half",
                               {0, 0, 0, 0.5f, 0},
                               {{{0, 0}, {2, 0}, {4, 0}, {6, 0}, {6, 0}}},
                               {0, 0, 0, 0, 0},
                               {0, 0, 0, 0.5f, 0},
                               kMatrixTolerance},
                      // One key step: the sine snaps to 0 and the chain only shrinks a little.
                      PoseCase{"bone1OneStep",
                               {0, 0.001f, 0, 0, 0},
                               {{{0, 0}, {2, 0}, {3.999999f, 0}, {5.999998f, 0}, {5.999998f, 0}}},
                               {0, 0, 0.001f, 0.001f, 0.001f},
                               {0, 0.001f, 0.001f, 0.001f, 0.001f},
                               kMatrixTolerance},
                      PoseCase{"bone1QuarterTurn",
                               {0, kHalfPi, 0, 0, 0},
                               {{{0, 0}, {2, 0}, {2, 2}, {2, 4}, {2, 4}}},
                               {0, 0, kHalfPi, kHalfPi, kHalfPi},
                               {0, kHalfPi, kHalfPi, kHalfPi, kHalfPi},
                               0.0f}),
    [](const ::testing::TestParamInfo<PoseCase>& info) { return info.param.name; });

TEST_F(SkeletonTest, QuotedMatricesOfTheWorkedPoses) {
    Pose({0, 0.5f, 0, 0, 0});
    EXPECT_TRUE(MatrixNear(skeleton.Bones()[1].world,
                           {0.8775826f, -0.4794255f, 2.0f, 0.4794255f, 0.8775826f, 0.0f}));

    Pose({0.5f, 0, -0.25f, 0, 0});
    const Matrix2D& world2 = skeleton.Bones()[2].world;
    EXPECT_NEAR(world2.m00, 0.9689124f, kMatrixTolerance);
    EXPECT_NEAR(world2.m01, -0.2474040f, kMatrixTolerance);
    EXPECT_NEAR(world2.m10, 0.2474040f, kMatrixTolerance);
    EXPECT_NEAR(world2.m11, 0.9689124f, kMatrixTolerance);

    Pose({0, 0.001f, 0, 0, 0});
    EXPECT_TRUE(MatrixNear(skeleton.Bones()[1].world, {0.9999995f, 0, 2.0f, 0, 0.9999995f, 0}));
    for (std::size_t i = 2; i < kBones; ++i) {
        EXPECT_EQ(skeleton.Bones()[i].joint.m12, 0.0f) << "bone " << i << " leaves the x axis";
    }

    // The second step shows the turn.
    Pose({0, 0.002f, 0, 0, 0});
    EXPECT_NEAR(skeleton.Bones()[2].joint.m02, 3.999996f, kMatrixTolerance);
    EXPECT_NEAR(skeleton.Bones()[2].joint.m12, 0.003999997f, 1e-9f);
}

TEST_F(SkeletonTest, TurningBone3MovesOnlyItsOwnTip) {
    Pose({0, 0, 0, 0.5f, 0});
    const Point2D tip = TransformPoint(skeleton.Bones()[3].world, {1, 0});
    EXPECT_NEAR(tip.x, 6.8775826f, kMatrixTolerance);
    EXPECT_NEAR(tip.y, 0.4794255f, kMatrixTolerance);
    EXPECT_TRUE(MatrixExact(skeleton.Bones()[4].world, Turn(0, {6, 0})));
}

TEST_F(SkeletonTest, InverseBindIsTheRestJointTranslationUndone) {
    const Point2D undo[kBones] = {{0, 0}, {-2, 0}, {-4, 0}, {-6, 0}, {-6, 0}};
    for (std::size_t i = 0; i < kBones; ++i) {
        EXPECT_TRUE(MatrixExact(skeleton.InverseBind()[i], Turn(0, undo[i]))) << "bone " << i;
        EXPECT_TRUE(MatrixExact(Multiply(skeleton.Bones()[i].world, skeleton.InverseBind()[i]),
                                MATRIX2D_IDENTITY))
            << "bone " << i;
    }
}

TEST_F(SkeletonTest, InverseBindIgnoresLaterRotations) {
    const std::array<Matrix2D, kBones> before = {
        skeleton.InverseBind()[0], skeleton.InverseBind()[1], skeleton.InverseBind()[2],
        skeleton.InverseBind()[3], skeleton.InverseBind()[4]};
    Pose({0.5f, -1.0f, 2.0f, 0.25f, -0.75f});
    ASSERT_EQ(skeleton.InverseBind().size(), kBones);
    for (std::size_t i = 0; i < kBones; ++i) {
        EXPECT_TRUE(MatrixExact(skeleton.InverseBind()[i], before[i])) << "bone " << i;
    }
}

TEST_F(SkeletonTest, SecondUpdateInARowChangesNoBit) {
    Pose({0.5f, -1.0f, 2.0f, 0.25f, -0.75f});
    std::array<Bone, kBones> first;
    std::memcpy(first.data(), skeleton.Bones().data(), sizeof first);
    skeleton.UpdateTransforms();
    EXPECT_EQ(std::memcmp(first.data(), skeleton.Bones().data(), sizeof first), 0);
}

TEST(SkeletonSetupTest, AnySizeOfTreeInParentOrder) {
    // A fan: every bone hangs from the root, one unit further out, turned a
    // little more; each joint lies on the root's x axis.
    std::array<BoneSetup, 64> fan;
    fan[0] = {-1, 0, 0, 0};
    for (std::size_t i = 1; i < fan.size(); ++i) {
        fan[i] = {0, static_cast<float>(i), 0, 0.01f * static_cast<float>(i)};
    }
    CSkeleton skeleton(fan);
    ASSERT_TRUE(skeleton.Init());
    ASSERT_EQ(skeleton.Bones().size(), fan.size());
    for (std::size_t i = 1; i < fan.size(); ++i) {
        const Bone& bone = skeleton.Bones()[i];
        EXPECT_TRUE(MatrixNear(bone.world, Turn(bone.angle, {static_cast<float>(i), 0})));
    }
}

TEST(SkeletonSetupTest, AssertsOnAParentAfterItsChild) {
    const BoneSetup broken[] = {{-1, 0, 0, 0}, {2, 1, 0, 0}, {0, 1, 0, 0}};
    CSkeleton skeleton(broken);
    EXPECT_DEBUG_DEATH(skeleton.Init(), "every parent must come before its children");
}

TEST(SkeletonSetupTest, AssertsOnASecondRoot) {
    const BoneSetup broken[] = {{-1, 0, 0, 0}, {-1, 1, 0, 0}};
    CSkeleton skeleton(broken);
    EXPECT_DEBUG_DEATH(skeleton.Init(), "every parent must come before its children");
}

// Every table a skeleton is built from, at Init: a tree whose rows carry
// every field the skeleton keeps (scales, lengths, a skew and inherit modes).
std::vector<BoneSetup> EveryFieldTree() {
    std::vector<BoneSetup> tree = {{-1, 1.0f, 2.0f, 0.3f},
                                   {0, 2.0f, 0.0f, -0.2f},
                                   {1, 1.5f, 0.5f, 0.7f},
                                   {1, 0.0f, 1.0f, 1.1f},
                                   {3, 1.0f, 0.0f, 0.0f}};
    tree[1].scaleX = 2.0f;
    tree[2].length = 3.0f;
    tree[3].skew = 0.25f;
    tree[4].inheritRotation = false;
    return tree;
}

void ExpectSameSkeleton(const CSkeleton& a, const CSkeleton& b) {
    ASSERT_EQ(a.Bones().size(), b.Bones().size());
    EXPECT_EQ(std::memcmp(a.Bones().data(), b.Bones().data(), a.Bones().size_bytes()), 0);
    ASSERT_EQ(a.InverseBind().size(), b.InverseBind().size());
    EXPECT_EQ(
        std::memcmp(a.InverseBind().data(), b.InverseBind().data(), a.InverseBind().size_bytes()),
        0);
    ASSERT_EQ(a.Scales().size(), b.Scales().size());
    EXPECT_EQ(std::memcmp(a.Scales().data(), b.Scales().data(), a.Scales().size_bytes()), 0);
    ASSERT_EQ(a.Lengths().size(), b.Lengths().size());
    EXPECT_EQ(std::memcmp(a.Lengths().data(), b.Lengths().data(), a.Lengths().size_bytes()), 0);
    for (std::size_t i = 0; i < a.Bones().size(); ++i) {
        EXPECT_EQ(a.InheritsRotation(i), b.InheritsRotation(i)) << "bone " << i;
    }
}

// A rig freed (or loaded anew) between making its skeleton and building it:
// the skeleton is built from the table as it was when made. Freed, the old
// skeleton read the freed block at Init (valgrind and ASan name it); written
// over, it built the new table's bones.
TEST(SkeletonSetupTest, BuildsFromTheTableAsItWasWhenMade) {
    CSkeleton expected(EveryFieldTree());
    ASSERT_TRUE(expected.Init());

    auto rig = std::make_unique<std::vector<BoneSetup>>(EveryFieldTree());
    CSkeleton freed(*rig);
    rig.reset();
    ASSERT_TRUE(freed.Init());
    ExpectSameSkeleton(freed, expected);

    std::vector<BoneSetup> reloaded = EveryFieldTree();
    CSkeleton kept(reloaded);
    for (BoneSetup& row : reloaded) {
        row.angle += 1.0f;
        row.x = -row.x;
        row.scaleY = 0.5f;
        row.length = 7.0f;
    }
    ASSERT_TRUE(kept.Init());
    ExpectSameSkeleton(kept, expected);
}

// Built once: a second Init builds nothing more, and the bones stay as they
// are (the old one appended a second set of inverse bind matrices).
TEST(SkeletonSetupTest, ASecondInitChangesNothing) {
    CSkeleton expected(EveryFieldTree());
    ASSERT_TRUE(expected.Init());
    CSkeleton twice(EveryFieldTree());
    ASSERT_TRUE(twice.Init());
    const std::uint64_t stamp = twice.BindStamp();
    EXPECT_FALSE(twice.Init());
    EXPECT_EQ(twice.BindStamp(), stamp);
    ExpectSameSkeleton(twice, expected);
}

// A table that is no tree in parent order is refused: a Debug build stops at
// the assertion naming it, any other returns false with no bone built, and
// the skeleton's transforms then do nothing (the old one read past its
// bones, or below them, in a build without assertions).
TEST(SkeletonSetupTest, RefusesATableThatIsNoTreeInEveryBuild) {
    struct Broken {
        const char* name;
        std::vector<BoneSetup> setup;
        const char* assertion;
    };
    const Broken cases[] = {
        {"no rows", {}, "a skeleton needs a root bone"},
        {"bone 0 with a parent", {{0, 0, 0, 0}, {0, 1, 0, 0}}, "every parent must come before"},
        {"a parent after its child", {{-1, 0, 0, 0}, {2, 1, 0, 0}, {0, 1, 0, 0}}, "every parent"},
        {"a bone its own parent", {{-1, 0, 0, 0}, {1, 1, 0, 0}}, "every parent"},
        {"a parent past the last bone", {{-1, 0, 0, 0}, {9, 1, 0, 0}}, "every parent"},
        {"a parent below -1", {{-1, 0, 0, 0}, {-7, 1, 0, 0}}, "every parent"},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        CSkeleton skeleton(c.setup);
#ifdef NDEBUG
        EXPECT_FALSE(skeleton.Init());
        EXPECT_TRUE(skeleton.Bones().empty());
        EXPECT_TRUE(skeleton.InverseBind().empty());
        EXPECT_EQ(skeleton.BindStamp(), 0u);
#else
        EXPECT_DEATH(skeleton.Init(), c.assertion);
#endif
        skeleton.UpdateTransforms();
        EXPECT_TRUE(skeleton.Bones().empty());
    }
}

// The skeleton's two-pass forward kinematics against SetRotation and Multiply
// applied bone by bone: every bit of every matrix, on trees of every shape
// with signed zeros, quarter turns, huge angles, infinities and NaN, at rest
// and re-posed.
// Scales of 1, given to every bone, change no bit either.
TEST(SkeletonBitsTest, TransformsEqualTheStraightFormulaBitForBit) {
    AwkwardFloats floats(29, /*nonFinite=*/true);
    for (const bool unitScales : {false, true})
        for (std::size_t size : {1u, 2u, 3u, 5u, 17u, 64u, 65u, 200u, 3000u}) {
            SCOPED_TRACE(unitScales ? "every bone scaled by 1" : "no bone scaled");
            std::vector<BoneSetup> tree = AwkwardTree(size, floats);
            CSkeleton skeleton(tree);
            ASSERT_TRUE(skeleton.Init());
            if (unitScales) {
                for (std::size_t i = 0; i < size; ++i) skeleton.Scale(i) = {1.0f, 1.0f};
                ASSERT_EQ(skeleton.Scales().size(), size);
                skeleton.UpdateTransforms();
            }
            for (int pose = 0; pose < 3; ++pose) {
                if (pose > 0) {
                    for (std::size_t i = 0; i < size; ++i) {
                        tree[i].angle = floats.Angle();
                        skeleton.Angle(i) = tree[i].angle;
                    }
                    skeleton.UpdateTransforms();
                }
                const std::vector<Frames> expected = StraightTransforms(tree);
                for (std::size_t i = 0; i < size; ++i) {
                    const Bone& bone = skeleton.Bones()[i];
                    ASSERT_TRUE(SameBits(bone.world, expected[i].world))
                        << size << " bones, pose " << pose << ", bone " << i << ": world "
                        << Describe(bone.world) << ", expected " << Describe(expected[i].world);
                    ASSERT_TRUE(SameBits(bone.joint, expected[i].joint))
                        << size << " bones, pose " << pose << ", bone " << i << ": joint "
                        << Describe(bone.joint) << ", expected " << Describe(expected[i].joint);
                }
            }
        }
}

// A root stretched twice along x, with a child one unit along it turned a
// quarter turn: the child's joint lands at (2, 0), its axes are the
// parent's stretch after its own turn, and its rest frame, no longer rigid,
// is undone by the general inverse.
TEST(SkeletonScaleTest, AScaleStretchesTheBoneAndEveryChildBelowIt) {
    const BoneSetup bones[] = {{-1, 0, 0, 0, 2.0f, 1.0f}, {0, 1, 0, kHalfPi}};
    CSkeleton skeleton(bones);
    ASSERT_TRUE(skeleton.Init());
    const Matrix2D childWorld = {0, -2, 2, 1, 0, 0};
    EXPECT_TRUE(MatrixNear(skeleton.Bones()[1].world, childWorld));
    EXPECT_TRUE(MatrixExact(skeleton.Bones()[1].joint, {2, 0, 2, 0, 1, 0}));
    const Point2D tip = TransformPoint(skeleton.Bones()[1].world, {1, 0});
    EXPECT_NEAR(tip.x, 2.0f, 1e-6f);
    EXPECT_NEAR(tip.y, 1.0f, 1e-6f);
    EXPECT_TRUE(MatrixExact(skeleton.InverseBind()[1], {0.5f, 0, -1, 0, 1, 0}));
    EXPECT_TRUE(MatrixExact(skeleton.InverseBind()[0], MATRIX2D_IDENTITY))
        << "the root's joint is rigid";

    // Posed by its scale: the root squeezed along y moves the child's x axis.
    skeleton.Scale(0) = {2.0f, 0.5f};
    skeleton.UpdateTransforms();
    EXPECT_TRUE(MatrixNear(skeleton.Bones()[1].world, {0, -2, 2, 0.5f, 0, 0}));
}

// Any rest pose with scales, undone by its inverse bind: the rest world of a
// bone's joint frame times its inverse is the identity, as for rigid frames.
TEST(SkeletonScaleTest, EveryInverseBindUndoesItsRestJoint) {
    const BoneSetup bones[] = {{-1, 1, 2, 0.3f, 1.5f, 0.75f},
                               {0, 2, 0, -0.4f, -1.0f, 1.0f},
                               {1, 1, 1, 0.2f, 0.5f, 3.0f},
                               {2, 2, -1, 1.1f}};
    CSkeleton skeleton(bones);
    ASSERT_TRUE(skeleton.Init());
    for (std::size_t i = 0; i < std::size(bones); ++i) {
        EXPECT_TRUE(MatrixNear(Multiply(skeleton.Bones()[i].joint, skeleton.InverseBind()[i]),
                               MATRIX2D_IDENTITY))
            << "bone " << i;
    }
}

// Bound in the world frame instead, each inverse bind undoes the bone's rest
// world: its own turn and scale too, rigid or not, so the rest pose carries
// every vertex to where it was given.
TEST(SkeletonScaleTest, BoundInTheWorldFrameEveryInverseBindUndoesItsRestWorld) {
    const BoneSetup bones[] = {{-1, 1, 2, 0.3f, 1.5f, 0.75f},
                               {0, 2, 0, -0.4f, -1.0f, 1.0f},
                               {1, 1, 1, 0.2f, 0.5f, 3.0f},
                               {2, 2, -1, 1.1f}};
    for (const bool scaled : {true, false}) {
        std::vector<BoneSetup> setup(std::begin(bones), std::end(bones));
        if (!scaled) {
            for (BoneSetup& b : setup) b.scaleX = b.scaleY = 1.0f;
        }
        CSkeleton skeleton(setup, BindFrame::World);
        ASSERT_TRUE(skeleton.Init());
        EXPECT_EQ(skeleton.Bind(), BindFrame::World);
        for (std::size_t i = 0; i < setup.size(); ++i) {
            EXPECT_TRUE(MatrixNear(Multiply(skeleton.Bones()[i].world, skeleton.InverseBind()[i]),
                                   MATRIX2D_IDENTITY))
                << (scaled ? "scaled" : "rigid") << ", bone " << i;
        }
    }
}

TEST(SkeletonBitsTest, EveryInitGivesANewBindStampAndNothingElseChangesIt) {
    CSkeleton a;
    CSkeleton b;
    EXPECT_EQ(a.BindStamp(), 0u);
    ASSERT_TRUE(a.Init());
    ASSERT_TRUE(b.Init());
    EXPECT_NE(a.BindStamp(), 0u);
    EXPECT_NE(a.BindStamp(), b.BindStamp());
    const std::uint64_t stamp = a.BindStamp();
    a.Angle(1) = 1.0f;
    a.UpdateTransforms();
    EXPECT_EQ(a.BindStamp(), stamp);
    const CSkeleton copy = a;
    EXPECT_EQ(copy.BindStamp(), stamp);
}

// A bone composed as the DragonBones runtime composes one that does not
// inherit all of its parent, or whose axes are skewed. The parent is the
// root at (10, 0), turned a quarter and scaled (2, 3): its world is
// {0, -3, 10; 2, 0, 0}, its x axis pointing along world y (r = pi/2). The
// child sits 1 along it, at (10, 2) where it inherits translation.
//
// The runtime's numbers, y down (the export's skY = -90, so its parent is
// a = 0, b = -2, c = 3, d = 0; global rotation atan(b/a) = -pi/2), each
// mirrored to y up as [a, -c; -b, d] and (tx, -ty):
//   - no scale: position (a + 10, b) = (10, -2); rotation 0 + -pi/2 and
//     the own scale 1: [0, 1; -1, 0], so {0, -1, 10; 1, 0, 2} here.
//   - no rotation: rotation 0 - (-pi/2) = pi/2, times the parent:
//     [0, 3; -2, 0] x [0, -1; 1, 0] = [3, 0; 0, 2]: {3, 0, 10; 0, 2, 2}.
//   - neither: rotation 0 at (10, -2): the identity at (10, 2).
//   - no translation: the parent's axes at the offset itself, (1, 0).
//   - skew, skX = -30 and skY = 0 (the skew here +pi/6): the own y axis is
//     (-sin(-pi/6), cos(-pi/6)) = (0.5, 0.8660254), times the parent
//     (3 * 0.8660254, -2 * 0.5): [0, 2.598076; -2, -1], so
//     {0, -2.598076, 10; 2, -1, 2} here.
//   - mirrored parent (scX -2: a = 0, b = 2, c = 3, d = 0, det -6), child
//     turned skY = -90 without scale: the parent's rotation -pi/2 plus pi
//     (its scale x is negative) is pi/2; -pi/2 + pi/2 = 0, less twice -pi/2
//     (det < 0) is pi, and the skew gains pi: [-1, 0; 0, 1] at (10, 2), so
//     {-1, 0, 10; 0, 1, -2} here. Not inheriting reflection, the skew gains
//     nothing: [-1, 0; 0, -1], so {-1, 0, 10; 0, -1, -2} here.
struct ApartCase {
    const char* name;
    float parentScaleX;
    BoneSetup child;
    Matrix2D world;
    float tolerance;  // 0 where every number is exact
};

BoneSetup Child(float angle, float skew, bool translation, bool rotation, bool scale,
                bool reflection = true) {
    BoneSetup b{0, 1.0f, 0.0f, angle};
    b.inheritReflection = reflection;
    b.skew = skew;
    b.inheritTranslation = translation;
    b.inheritRotation = rotation;
    b.inheritScale = scale;
    return b;
}

void PrintTo(const ApartCase& c, std::ostream* out) { *out << c.name; }

class SkeletonApartTest : public ::testing::TestWithParam<ApartCase> {};

TEST_P(SkeletonApartTest, ComposesTheBoneAsTheRuntimeDoes) {
    const ApartCase& c = GetParam();
    const BoneSetup bones[] = {{-1, 10.0f, 0.0f, kHalfPi, c.parentScaleX, 3.0f}, c.child};
    CSkeleton skeleton(bones, BindFrame::World);
    ASSERT_TRUE(skeleton.Init());
    const Matrix2D& world = skeleton.Bones()[1].world;
    if (c.tolerance == 0.0f) {
        EXPECT_TRUE(MatrixExact(world, c.world));
    } else {
        EXPECT_TRUE(MatrixNear(world, c.world, c.tolerance));
    }
    // The joint keeps the parent's axes, at the bone's own position.
    const Matrix2D& parent = skeleton.Bones()[0].world;
    EXPECT_TRUE(MatrixExact(skeleton.Bones()[1].joint, {parent.m00, parent.m01, world.m02,
                                                        parent.m10, parent.m11, world.m12}));
    EXPECT_TRUE(MatrixNear(Multiply(world, skeleton.InverseBind()[1]), MATRIX2D_IDENTITY));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SkeletonApartTest,
    ::testing::Values(
        ApartCase{"InheritAll", 2.0f, Child(0, 0, true, true, true), {0, -3, 10, 2, 0, 2}, 0},
        ApartCase{"NoScale", 2.0f, Child(0, 0, true, true, false), {0, -1, 10, 1, 0, 2}, 0},
        ApartCase{"NoRotation", 2.0f, Child(0, 0, true, false, true), {3, 0, 10, 0, 2, 2}, 0},
        ApartCase{
            "NoRotationNorScale", 2.0f, Child(0, 0, true, false, false), {1, 0, 10, 0, 1, 2}, 0},
        ApartCase{"NoTranslation", 2.0f, Child(0, 0, false, true, true), {0, -3, 1, 2, 0, 0}, 0},
        ApartCase{"Skew",
                  2.0f,
                  Child(0, 0.5235988f, true, true, true),
                  {0, -2.598076f, 10, 2, -1, 2},
                  1e-6f},
        ApartCase{"NoScaleUnderAMirroredParent",
                  -2.0f,
                  Child(kHalfPi, 0, true, true, false),
                  {-1, 0, 10, 0, 1, -2},
                  0},
        ApartCase{"NoScaleNorReflectionUnderAMirroredParent",
                  -2.0f,
                  Child(kHalfPi, 0, true, true, false, false),
                  {-1, 0, 10, 0, -1, -2},
                  0}),
    [](const ::testing::TestParamInfo<ApartCase>& info) { return info.param.name; });

// A bone composed apart leaves every other bone's numbers as they were, bit
// for bit, and a bone that inherits all under it is its parent's times its
// own, as ever.
TEST(SkeletonApartTest, BonesThatInheritAllKeepTheirBits) {
    const BoneSetup plain[] = {{-1, 1, 2, 0.3f, 1.5f, 0.75f},
                               {0, 2, 0, -0.4f},
                               {1, 1, 1, 0.2f, 0.5f, 3.0f},
                               {2, 2, -1, 1.1f},
                               {1, 3, 1, 0.7f}};
    std::vector<BoneSetup> apart(std::begin(plain), std::end(plain));
    apart[4].inheritScale = false;
    apart[4].skew = 0.25f;
    CSkeleton a(plain);
    CSkeleton b(apart);
    ASSERT_TRUE(a.Init());
    ASSERT_TRUE(b.Init());
    for (const float turn : {0.0f, 0.9f, -2.5f}) {
        for (CSkeleton* s : {&a, &b}) {
            s->Angle(1) = turn;
            s->UpdateTransforms();
        }
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_TRUE(MatrixExact(a.Bones()[i].world, b.Bones()[i].world)) << "bone " << i;
            EXPECT_TRUE(MatrixExact(a.Bones()[i].joint, b.Bones()[i].joint)) << "bone " << i;
        }
        EXPECT_FALSE(MatrixNear(a.Bones()[4].world, b.Bones()[4].world));
    }
}

// A bone has children when some bone names it as its parent, whatever the
// tree's shape; a copy keeps the flags, and a skeleton not built has none.
TEST(SkeletonChildrenTest, EveryBoneSomeBoneNamesAsItsParentHasChildren) {
    struct Case {
        const char* name;
        std::vector<BoneSetup> bones;
        std::vector<bool> hasChildren;
    };
    const Case cases[] = {
        {"the built-in rig",
         {std::begin(REST_POSE), std::end(REST_POSE)},
         {true, true, true, false, false}},
        {"a lone root", {{-1, 0.0f, 0.0f, 0.0f}}, {false}},
        {"a star",
         {{-1, 0.0f, 0.0f, 0.0f},
          {0, 1.0f, 0.0f, 0.0f},
          {0, 0.0f, 1.0f, 0.0f},
          {0, -1.0f, 0.0f, 0.0f}},
         {true, false, false, false}},
        {"two branches",
         {{-1, 0.0f, 0.0f, 0.0f},
          {0, 1.0f, 0.0f, 0.0f},
          {0, -1.0f, 0.0f, 0.0f},
          {2, -1.0f, 0.0f, 0.0f},
          {1, 1.0f, 0.0f, 0.0f}},
         {true, true, true, false, false}},
    };
    for (const Case& c : cases) {
        CSkeleton skeleton(c.bones);
        EXPECT_TRUE(skeleton.HasChildren().empty()) << c.name;
        ASSERT_TRUE(skeleton.Init());
        EXPECT_EQ(skeleton.HasChildren(), c.hasChildren) << c.name;
        const CSkeleton copy = skeleton;
        EXPECT_EQ(copy.HasChildren(), c.hasChildren) << c.name << ", copied";
    }
}

// A bone's tip, in its own frame, lies its length along its x axis; one unit
// where it has no length, or where no bone has one.
TEST(SkeletonChildrenTest, ABonesTipIsItsLengthAlongItsXAxisOrOneUnit) {
    BoneSetup bones[] = {{-1, 0.0f, 0.0f, 0.0f}, {0, 2.0f, 0.0f, 0.5f}, {1, 2.0f, 0.0f, 0.0f}};
    CSkeleton none(bones);
    ASSERT_TRUE(none.Init());
    for (std::size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(none.TipOf(b).x, 1.0f) << b;
        EXPECT_EQ(none.TipOf(b).y, 0.0f) << b;
    }
    bones[0].length = 3.0f;
    bones[1].length = 0.0f;
    CSkeleton some(bones);
    ASSERT_TRUE(some.Init());
    const float expected[] = {3.0f, 0.0f, 1.0f};
    for (std::size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(some.TipOf(b).x, expected[b]) << b;
        EXPECT_EQ(some.TipOf(b).y, 0.0f) << b;
    }
}

}  // namespace

// A partial pass from some bones: each of them and every bone below them get
// the bits a full pass gives, and every other bone keeps its transforms even
// where its angle has changed since (the root's, here), on trees of every
// size, plain, scaled (the vector trigonometry gathered over the bones below
// alone) and composed apart.
TEST(SkeletonBelowTest, APartialPassRecomputesTheBonesBelowAndNoOther) {
    enum class Kind { Plain, Scaled, Apart };
    for (const Kind kind : {Kind::Plain, Kind::Scaled, Kind::Apart}) {
        for (const std::size_t size : {2u, 5u, 17u, 64u, 200u, 3000u}) {
            AwkwardFloats floats(31, /*nonFinite=*/false);
            std::vector<BoneSetup> tree = AwkwardTree(size, floats);
            if (kind == Kind::Scaled) {
                for (std::size_t i = 0; i < size; i += 3) tree[i].scaleX = -1.5f;
            }
            if (kind == Kind::Apart) {
                for (std::size_t i = 1; i < size; i += 4) tree[i].skew = 0.3f;
                tree[size - 1].inheritRotation = false;
            }
            CSkeleton partial(tree);
            ASSERT_TRUE(partial.Init());
            CSkeleton full = partial;
            // One bone, and three at once: one of them below another.
            const std::vector<std::vector<std::size_t>> sets = {
                {size / 2}, {size - 1, size / 3, 1}, {size / 5 + 1, size}};
            for (const std::vector<std::size_t>& set : sets) {
                SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << ", "
                                                  << size << " bones, from " << set[0]);
                for (const std::size_t b : set) {
                    if (b >= size) continue;  // passed over
                    const float turned = floats.Angle();
                    partial.Angle(b) = turned;
                    full.Angle(b) = turned;
                }
                full.UpdateTransforms();
                // Stale on purpose: the partial pass must not reach it.
                const float rootAngle = partial.Bones()[0].angle;
                const bool rootNamed = std::find(set.begin(), set.end(), 0u) != set.end();
                if (!rootNamed) partial.Angle(0) = rootAngle == 0.5f ? 0.25f : 0.5f;
                partial.UpdateTransformsBelow(set);
                for (std::size_t i = 0; i < size; ++i) {
                    ASSERT_TRUE(SameBits(partial.Bones()[i].world, full.Bones()[i].world))
                        << "bone " << i << ": world " << Describe(partial.Bones()[i].world)
                        << ", the full pass " << Describe(full.Bones()[i].world);
                    ASSERT_TRUE(SameBits(partial.Bones()[i].joint, full.Bones()[i].joint))
                        << "bone " << i;
                }
                partial.Angle(0) = rootAngle;
            }
        }
    }
}
