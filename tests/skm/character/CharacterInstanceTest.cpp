#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "skm/anim/Player.h"
#include "skm/character/Character.h"
#include "skm/character/CharacterInstance.h"
#include "skm/ik/IkConstraints.h"
#include "skm/mesh/SkinnedMesh.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/SmallCharacter.h"

using namespace skm;

namespace {

bool SameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The small character of tests/support: bones 1 and 2 reach for bone 4,
// and bone 3 aims at it.
// Two parts over the eight vertices.
const PartRest kParts[] = {{0, 4, 0xFFFFFFFF, 0}, {4, 4, 0xFF808080, 0}};

// A loop that turns the chain, moves the target and keys the reach's mix;
// the same with the second part tinted and deformed; a clip of three
// passes that then holds, keying the aim's mix; and one that keys no mix.
std::vector<Clip> Clips() {
    Clip walk{"walk", 2.0f, true, {}, {}, {}};
    walk.timelines.push_back(
        {1, Channel::Rotate, {{0.0f, 0.0f, 0, {}}, {1.0f, 0.8f, 0, {}}, {2.0f, 0.0f, 0, {}}}});
    walk.timelines.push_back({3, Channel::Rotate, {{0.0f, -0.5f, 0, {}}, {1.5f, 0.5f, 0, {}}}});
    walk.timelines.push_back(
        {4, Channel::Translate, {{0.0f, 0.0f, 0.0f, {}}, {2.0f, -2.0f, 1.0f, {}}}});
    walk.timelines.push_back({0, Channel::IkMix, {{0.0f, 1.0f, 0, {}}, {2.0f, 0.2f, 0, {}}}});

    Clip deform = walk;
    deform.name = "deform";
    deform.parts.push_back(
        {1, PartChannel::Tint, {{0.0f, 0xFF000000, -1, {}}, {2.0f, 0xFFFFFFFF, -1, {}}}, {}});
    deform.parts.push_back({1,
                            PartChannel::Deform,
                            {{0.0f, 0, -1, {}}, {1.0f, 0, -1, {}}, {2.0f, 0, -1, {}}},
                            {{0, 0},
                             {0, 0},
                             {0, 0},
                             {0, 0},
                             {0.5f, 0.25f},
                             {-0.5f, 0},
                             {0.3f, 0.7f},
                             {0, -0.6f},
                             {0, 0},
                             {0, 0},
                             {0, 0},
                             {0, 0}}});

    Clip thrice{"thrice", 0.5f, false, {}, {}, {}};
    thrice.plays = 3;
    thrice.timelines.push_back({2, Channel::Rotate, {{0.0f, 0.0f, 0, {}}, {0.5f, 1.2f, 0, {}}}});
    thrice.timelines.push_back({1, Channel::IkMix, {{0.0f, 0.0f, 0, {}}, {0.5f, 1.0f, 0, {}}}});

    Clip still{"still", 1.0f, true, {}, {}, {}};
    still.timelines.push_back(
        {4, Channel::Translate, {{0.0f, 0.0f, 0.0f, {}}, {1.0f, 1.0f, -1.0f, {}}}});
    return {walk, deform, thrice, still};
}

std::vector<IkConstraint> Constraints() {
    IkConstraint reach;
    reach.name = "reach";
    reach.bones[0] = 1;
    reach.bones[1] = 2;
    reach.count = 2;
    reach.target = 4;
    reach.mix = 0.9f;
    IkConstraint aim;
    aim.name = "aim";
    aim.bones[0] = 3;
    aim.target = 4;
    aim.mix = 0.5f;
    return {reach, aim};
}

class CharacterInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(skeleton.Init());
        mesh = CSkinnedMesh(skeleton, kVertices);
        ASSERT_TRUE(character.Reset(mesh, skeleton, kTree, clips, constraints, kParts));
    }

    // The viewer's own character, played as it was before instances: a
    // player on a skeleton and a mesh of their own, the clip's keyed mixes
    // written into the constraints, the constraints solved, the parts'
    // deform handed to the mesh, the mesh updated.
    struct Viewer {
        explicit Viewer(const std::vector<Clip>& clips, const std::vector<IkConstraint>& ik) {
            EXPECT_TRUE(skeleton.Init());
            mesh = CSkinnedMesh(skeleton, kVertices);
            mesh.PrepareDeform();
            player.Reset(kTree, clips, ik.size(), kParts, kVertices.size());
            player.Prepare(skeleton);
            constraints.Reset(ik);
        }
        void Frame(double seconds) {
            player.Advance(seconds);
            if (player.Posing()) {
                player.ApplyTo(skeleton);
                const auto mixes = player.ConstraintMixes();
                auto own = constraints.Constraints();
                for (std::size_t i = 0; i < mixes.size() && i < own.size(); ++i) {
                    if (!std::isnan(mixes[i])) own[i].mix = mixes[i];
                }
            }
            constraints.Apply(skeleton);
            const PartsPose& parts = player.Parts();
            mesh.Deform(parts.deformed ? std::span<const Point2D>(parts.offsets)
                                       : std::span<const Point2D>{});
            mesh.Update();
        }
        CSkeleton skeleton{kTree};
        CSkinnedMesh mesh{skeleton};
        CAnimationPlayer player;
        CIkConstraints constraints;
    };

    static void ExpectSamePose(const CCharacterInstance& instance, const Viewer& viewer,
                               const std::string& what) {
        const auto positions = instance.Positions();
        const auto vertices = viewer.mesh.Vertices();
        ASSERT_EQ(positions.size(), vertices.size()) << what;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            ASSERT_TRUE(SameBits(positions[i].x, vertices[i].skinnedX) &&
                        SameBits(positions[i].y, vertices[i].skinnedY))
                << what << ", vertex " << i << ": (" << positions[i].x << ", " << positions[i].y
                << ") against (" << vertices[i].skinnedX << ", " << vertices[i].skinnedY << ")";
        }
        const auto bones = instance.Pose().Bones();
        const auto theirs = viewer.skeleton.Bones();
        ASSERT_EQ(bones.size(), theirs.size());
        for (std::size_t b = 0; b < bones.size(); ++b) {
            ASSERT_EQ(std::memcmp(&bones[b].world, &theirs[b].world, sizeof(Matrix2D)), 0)
                << what << ", bone " << b;
        }
        const PartsPose& parts = instance.Parts();
        EXPECT_EQ(parts.tints, viewer.player.Parts().tints) << what;
        EXPECT_EQ(parts.images, viewer.player.Parts().images) << what;
        EXPECT_EQ(parts.order, viewer.player.Parts().order) << what;
    }

    static std::vector<Point2D> Copy(std::span<const Point2D> positions) {
        return {positions.begin(), positions.end()};
    }

    static bool SamePositions(std::span<const Point2D> a, std::span<const Point2D> b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!SameBits(a[i].x, b[i].x) || !SameBits(a[i].y, b[i].y)) return false;
        }
        return true;
    }

    CSkeleton skeleton{kTree};
    CSkinnedMesh mesh{skeleton};
    std::vector<Clip> clips = Clips();
    std::vector<IkConstraint> constraints = Constraints();
    CCharacter character;
};

// Frame after frame, an instance's Update gives every bit the viewer's own
// character gets playing the same clip from the same time: the skinned
// positions, the bones' transforms and the parts' looks; past a loop's end,
// through a clip's passes to its held end, deformed, and with mixes keyed
// or not.
TEST_F(CharacterInstanceTest, UpdateGivesTheBitsTheViewersOwnCharacterGets) {
    struct Case {
        const char* name;
        int clip;
        double start;
        double seconds;  // a frame
        int frames;
    };
    const Case cases[] = {
        {"a loop, its mix keyed", 0, 0.0, 1.0 / 60.0, 150},
        {"a loop from within, past its end", 0, 1.7, 1.0 / 30.0, 40},
        {"deformed and tinted", 1, 0.25, 1.0 / 60.0, 130},
        {"three passes, then held", 2, 0.1, 1.0 / 24.0, 60},
        {"no mix keyed: the set-up's", 3, 0.0, 0.05, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Viewer viewer(clips, constraints);
        viewer.player.Play(c.clip, c.start, viewer.skeleton, false);
        viewer.Frame(0.0);
        CCharacterInstance instance(character);
        instance.Play(c.clip, c.start);
        instance.Update(0.0);
        ExpectSamePose(instance, viewer, "the first frame");
        for (int frame = 1; frame <= c.frames; ++frame) {
            viewer.Frame(c.seconds);
            instance.Update(c.seconds);
            ExpectSamePose(instance, viewer, "frame " + std::to_string(frame));
        }
    }
}

// Without a clip the pose is the caller's: posed by hand, it is solved by
// the constraints and skinned as the viewer solves and skins its own.
TEST_F(CharacterInstanceTest, PosedByHandItIsSolvedAndSkinnedAsPosed) {
    Viewer viewer(clips, constraints);
    CCharacterInstance instance(character);
    for (int frame = 0; frame < 20; ++frame) {
        for (CSkeleton* pose : {static_cast<CSkeleton*>(&viewer.skeleton), &instance.Pose()}) {
            pose->Angle(0) += 0.05f;
            pose->OffsetX(4) -= 0.1f;
            pose->UpdateTransforms();
        }
        viewer.Frame(1.0 / 60.0);
        instance.Update(1.0 / 60.0);
        ExpectSamePose(instance, viewer, "frame " + std::to_string(frame));
    }
}

// Two instances of one character are each what it would be alone, however
// their updates interleave, and posing one by hand leaves the other be.
TEST_F(CharacterInstanceTest, TwoInstancesOfOneCharacterAreIndependent) {
    CCharacterInstance a(character);
    CCharacterInstance b(character);
    CCharacterInstance aloneA(character);
    CCharacterInstance aloneB(character);
    a.Play(1, 0.3);
    aloneA.Play(1, 0.3);
    b.Play(0, 1.1);
    aloneB.Play(0, 1.1);
    for (int frame = 0; frame < 50; ++frame) aloneA.Update(1.0 / 60.0);
    for (int frame = 0; frame < 50; ++frame) aloneB.Update(1.0 / 60.0);
    for (int frame = 0; frame < 50; ++frame) {
        a.Update(1.0 / 60.0);
        b.Update(1.0 / 60.0);
    }
    EXPECT_TRUE(SamePositions(a.Positions(), aloneA.Positions()));
    EXPECT_TRUE(SamePositions(b.Positions(), aloneB.Positions()));
    EXPECT_EQ(a.Parts().tints, aloneA.Parts().tints);
    EXPECT_FALSE(SamePositions(a.Positions(), b.Positions()));

    const std::vector<Point2D> before = Copy(a.Positions());
    b.Stop();
    b.Pose().Angle(0) = 2.0f;
    b.Pose().UpdateTransforms();
    b.Update(0.0);
    EXPECT_TRUE(SamePositions(a.Positions(), before));
    EXPECT_EQ(a.Pose().Bones()[0].angle, aloneA.Pose().Bones()[0].angle);
    EXPECT_EQ(a.Time(), aloneA.Time());
    EXPECT_EQ(b.Clip(), -1);
    EXPECT_EQ(a.Clip(), 1);
}

// However many instances play, pose, deform and solve, the character's
// skeleton, its mesh's bind data and skinned positions, its clips and its
// constraints keep every bit they had.
TEST_F(CharacterInstanceTest, InstancesLeaveTheCharacterAsItWas) {
    mesh.Update();
    const std::vector<MeshVertex> vertices(mesh.Vertices().begin(), mesh.Vertices().end());
    const std::vector<Bone> bones(skeleton.Bones().begin(), skeleton.Bones().end());
    const std::vector<float> mixes = {constraints[0].mix, constraints[1].mix};
    std::vector<CCharacterInstance> instances;
    for (int i = 0; i < 4; ++i) instances.emplace_back(character);
    for (int frame = 0; frame < 40; ++frame) {
        for (std::size_t i = 0; i < instances.size(); ++i) {
            if (frame == 0) instances[i].Play(static_cast<int>(i), 0.2 * static_cast<double>(i));
            instances[i].Pose().Angle(1) = 0.3f;  // a clip sets it again; the still clip not
            instances[i].Update(1.0 / 30.0);
        }
    }
    instances[0].PoseAt(1, 0.7);
    ASSERT_TRUE(instances[1].Parts().deformed);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        EXPECT_EQ(std::memcmp(&mesh.Vertices()[i], &vertices[i], sizeof(MeshVertex)), 0) << i;
    }
    for (std::size_t b = 0; b < bones.size(); ++b) {
        EXPECT_EQ(std::memcmp(&skeleton.Bones()[b], &bones[b], sizeof(Bone)), 0) << b;
    }
    EXPECT_EQ(constraints[0].mix, mixes[0]);
    EXPECT_EQ(constraints[1].mix, mixes[1]);
    EXPECT_TRUE(constraints[0].enabled && constraints[1].enabled);
    EXPECT_EQ(character.Constraints().data(), constraints.data());
    EXPECT_EQ(clips[0].timelines.size(), Clips()[0].timelines.size());
}

// Constraints switched and mixed by the caller's settings, except where the
// clip keys a mix; and a pose at a moment, whatever came before, is the
// pose a new instance has there.
TEST_F(CharacterInstanceTest, SettingsSwitchAndMixExceptWhereTheClipKeys) {
    std::vector<IkConstraint> settings = constraints;
    settings[0].mix = 0.1f;
    settings[1].enabled = false;
    CCharacterInstance instance(character);
    instance.Play(0, 0.5);
    instance.Update(0.0, settings);
    EXPECT_EQ(instance.Constraints()[0].mix, instance.KeyedMixes()[0]);
    EXPECT_NE(instance.Constraints()[0].mix, 0.1f);
    EXPECT_FALSE(instance.Constraints()[1].enabled);
    EXPECT_EQ(instance.Constraints()[1].mix, settings[1].mix);
    instance.Play(3);
    instance.Update(0.0, settings);
    EXPECT_EQ(instance.Constraints()[0].mix, 0.1f);
    EXPECT_TRUE(std::isnan(instance.KeyedMixes()[0]));

    for (int frame = 0; frame < 30; ++frame) instance.Update(0.07);
    instance.PoseAt(2, 0.5);
    CCharacterInstance fresh(character);
    fresh.PoseAt(2, 0.5);
    EXPECT_TRUE(SamePositions(instance.Positions(), fresh.Positions()));
    EXPECT_EQ(instance.Clip(), 2);
    EXPECT_EQ(instance.Time(), 0.5);
}

using CharacterAllocationTest = CharacterInstanceTest;

// Made, an instance allocates nothing more: playing, switching, seeking,
// posing at a moment, posing by hand, deforming, with settings or without.
// (Not under valgrind, which counts its own way.)
TEST_F(CharacterAllocationTest, UpdateAllocatesNothing) {
    CCharacterInstance instance(character);
    const std::vector<IkConstraint> settings = constraints;
    const std::size_t before = CurrentAllocations().allocations;
    for (int frame = 0; frame < 240; ++frame) {
        if (frame % 40 == 0) instance.Play(frame / 40 % 4, 0.1);
        if (frame % 40 == 35) instance.Stop();
        if (frame % 17 == 0) instance.Seek(frame * 0.01);
        if (frame % 29 == 0) instance.PoseAt(frame % 2, 0.4);
        instance.Pose().Angle(0) += 0.01f;
        instance.Pose().UpdateTransforms();
        if (frame % 2 == 0) {
            instance.Update(1.0 / 60.0);
        } else {
            instance.Update(1.0 / 60.0, settings);
        }
    }
    EXPECT_EQ(CurrentAllocations().allocations, before);
}

}  // namespace

// What a game can hand a character by mistake is refused in every build,
// leaving it empty; an instance of an empty character holds nothing, and
// playing and updating it does nothing. (A character made of a rest pose of
// another size sampled past its rest pose, and one never reset handed its
// instances a null mesh.)
TEST_F(CharacterInstanceTest, WhatCannotMakeACharacterIsRefusedAndLeavesItEmpty) {
    CSkeleton unbuilt{kTree};
    CSkinnedMesh onUnbuilt(unbuilt, kVertices);
    CSkeleton other{kTree};
    ASSERT_TRUE(other.Init());
    const std::span<const BoneSetup> tree{kTree};
    const struct {
        const char* what;
        CSkinnedMesh& mesh;
        const CSkeleton& skeleton;
        std::span<const BoneSetup> rest;
    } cases[] = {
        {"a rest pose of a bone fewer", mesh, skeleton, tree.first(4)},
        {"no rest pose", mesh, skeleton, {}},
        {"a skeleton not built", onUnbuilt, unbuilt, tree},
        {"a mesh skinned to another skeleton", mesh, other, tree},
    };
    for (const auto& c : cases) {
        CCharacter refused;
        EXPECT_FALSE(refused.Reset(c.mesh, c.skeleton, c.rest, clips, constraints, kParts))
            << c.what;
        EXPECT_TRUE(refused.Empty()) << c.what;
        CCharacterInstance instance(refused);
        instance.Play(0);
        instance.Update(0.5);
        EXPECT_TRUE(instance.Positions().empty()) << c.what;
        EXPECT_TRUE(instance.Pose().Bones().empty()) << c.what;
    }
    // A character refused after a good Reset holds nothing of it.
    EXPECT_FALSE(character.Reset(mesh, skeleton, tree.first(4), clips, constraints));
    EXPECT_TRUE(character.Empty());
    EXPECT_TRUE(character.Clips().empty());
}

// A character made from a skeleton as Init leaves it, with clips that scale
// and skew, as a game that never heard of CAnimationPlayer::Prepare makes
// one: each instance takes the room those poses need when it is made, so
// its first scaled or skewed frame allocates nothing either, and poses as
// one made from a prepared skeleton does.
TEST_F(CharacterAllocationTest, UnpreparedSkeletonsScalingAndSkewingClipsAllocateNothing) {
    Clip grow{"grow", 1.0f, true, {}, {}, {}};
    grow.timelines.push_back({2, Channel::Scale, {{0.0f, 1.0f, 1.0f, {}}, {1.0f, 2.0f, 0.5f, {}}}});
    Clip lean{"lean", 1.0f, true, {}, {}, {}};
    lean.timelines.push_back({1, Channel::Skew, {{0.0f, 0.0f, 0.0f, {}}, {1.0f, 0.3f, -0.2f, {}}}});
    const std::vector<Clip> growing = {grow, lean};
    const std::vector<IkConstraint> none;

    CSkeleton bare(kTree);
    ASSERT_TRUE(bare.Init());
    CSkinnedMesh bareMesh(bare, kVertices);
    CCharacter bareCharacter;
    bareCharacter.Reset(bareMesh, bare, kTree, growing, none);

    CSkeleton prepared(kTree);
    ASSERT_TRUE(prepared.Init());
    CAnimationPlayer player;
    player.Reset(kTree, growing);
    player.Prepare(prepared);
    CSkinnedMesh preparedMesh(prepared, kVertices);
    CCharacter preparedCharacter;
    preparedCharacter.Reset(preparedMesh, prepared, kTree, growing, none);

    for (int clip = 0; clip < 2; ++clip) {
        SCOPED_TRACE(growing[static_cast<std::size_t>(clip)].name);
        CCharacterInstance instance(bareCharacter);
        CCharacterInstance reference(preparedCharacter);
        instance.Play(clip);
        reference.Play(clip);
        const std::size_t before = CurrentAllocations().allocations;
        for (int frame = 0; frame < 30; ++frame) instance.Update(1.0 / 30.0);
        EXPECT_EQ(CurrentAllocations().allocations, before);
        for (int frame = 0; frame < 30; ++frame) reference.Update(1.0 / 30.0);
        EXPECT_TRUE(SamePositions(instance.Positions(), reference.Positions()));
    }
}

// An instance of a character with nothing in it, never Reset or Cleared
// since, is an instance of nothing: it plays no clip, poses no bone and
// skins no vertex, and reading it is safe.
TEST_F(CharacterInstanceTest, AnInstanceOfAnEmptyCharacterHoldsNothing) {
    CCharacter never;
    CCharacter cleared;
    cleared.Reset(mesh, skeleton, kTree, clips, constraints, kParts);
    cleared.Clear();
    for (const CCharacter* empty : {&never, &cleared}) {
        SCOPED_TRACE(empty == &never ? "never reset" : "cleared");
        ASSERT_TRUE(empty->Empty());
        EXPECT_TRUE(empty->Mesh().Vertices().empty());
        EXPECT_TRUE(empty->Skeleton().Bones().empty());
        CCharacterInstance instance(*empty);
        instance.Play(0);
        EXPECT_EQ(instance.Clip(), -1);
        instance.Update(0.1);
        instance.PoseAt(0, 0.1);
        EXPECT_TRUE(instance.Positions().empty());
        EXPECT_TRUE(instance.Pose().Bones().empty());
        EXPECT_TRUE(instance.Parts().tints.empty());
        EXPECT_TRUE(instance.KeyedMixes().empty());
    }
}
