#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "skm/anim/Pose.h"
#include "skm/anim/Sampler.h"
#include "skm/crowd/Crowd.h"
#include "skm/ik/IkConstraints.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/skeleton/Skeleton.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/SmallCharacter.h"

using namespace skm;

namespace {

bool SameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The small character of tests/support: its clip here turns the chain,
// moves the target and keys the constraint's mix.
Clip CharacterClip() {
    Clip clip{"walk", 2.0f, true, {}, {}, {}};
    clip.timelines.push_back(
        {1, Channel::Rotate, {{0.0f, 0.0f, 0, {}}, {1.0f, 0.8f, 0, {}}, {2.0f, 0.0f, 0, {}}}});
    clip.timelines.push_back({3, Channel::Rotate, {{0.0f, -0.5f, 0, {}}, {1.5f, 0.5f, 0, {}}}});
    clip.timelines.push_back(
        {4, Channel::Translate, {{0.0f, 0.0f, 0.0f, {}}, {2.0f, -2.0f, 1.0f, {}}}});
    clip.timelines.push_back({0, Channel::IkMix, {{0.0f, 1.0f, 0, {}}, {2.0f, 0.2f, 0, {}}}});
    return clip;
}

// Two parts over the eight vertices, and the walk with the second deformed
// (its four vertices pushed out and back) and tinted.
const PartRest kParts[] = {{0, 4, 0xFFFFFFFF, 0}, {4, 4, 0xFF808080, 0}};

Clip DeformingClip() {
    Clip clip = CharacterClip();
    clip.parts.push_back(
        {1, PartChannel::Tint, {{0.0f, 0xFF000000, -1, {}}, {2.0f, 0xFFFFFFFF, -1, {}}}, {}});
    clip.parts.push_back({1,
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
    return clip;
}

std::vector<IkConstraint> Constraints() {
    IkConstraint reach;
    reach.name = "reach";
    reach.bones[0] = 1;
    reach.bones[1] = 2;
    reach.count = 2;
    reach.target = 4;
    return {reach};
}

class CrowdTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(skeleton.Init());
        mesh = CSkinnedMesh(skeleton, kVertices);
    }
    void TearDown() override { SetSkinningThreads(1); }

    // The instance made again on its own: a skeleton and a mesh of its own,
    // posed as the clip is at `time` plus `phase` of its length, its
    // constraint mixed as the clip keys it, or waved at `waveTime` where
    // there is no clip.
    std::vector<Point2D> Alone(const Clip* clip, double time, double phase, double waveTime,
                               bool ik = true, PartsPose* parts = nullptr) {
        CSkeleton own(kTree);
        EXPECT_TRUE(own.Init());
        CSkinnedMesh ownMesh(own, kVertices);
        if (clip != nullptr && parts != nullptr) {
            RestParts(kParts, kVertices.size(), *parts);
            SampleParts(*clip, ClipTime(*clip, time + phase * clip->duration, true), kParts,
                        *parts);
            if (parts->deformed) ownMesh.Deform(parts->offsets);
        }
        if (clip != nullptr) {
            std::vector<BoneLocal> rest(std::size(kTree));
            std::vector<BoneLocal> pose(std::size(kTree));
            RestPose(kTree, rest);
            std::vector<float> mixes(1, std::nanf(""));
            SampleClip(*clip, ClipTime(*clip, time + phase * clip->duration, true), rest, pose,
                       nullptr, mixes);
            ApplyPose(pose, own);
            constraints[0].mix = mixes[0];
        } else {
            for (std::size_t b = 0; b < std::size(kTree); ++b) {
                const double wave = 2.0 * std::numbers::pi * (0.5 * waveTime + phase) -
                                    0.5 * static_cast<double>(b);
                own.Angle(b) = kTree[b].angle + 0.25f * static_cast<float>(std::sin(wave));
            }
            own.UpdateTransforms();
        }
        if (ik) {
            CIkConstraints solver;
            solver.Reset(constraints);
            solver.Apply(own);
        }
        ownMesh.Update();
        std::vector<Point2D> out;
        for (const MeshVertex& v : ownMesh.Vertices()) out.push_back({v.skinnedX, v.skinnedY});
        return out;
    }

    void ExpectSame(std::span<const Point2D> got, const std::vector<Point2D>& expected,
                    const char* what, std::size_t instance) {
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_TRUE(SameBits(got[i].x, expected[i].x) && SameBits(got[i].y, expected[i].y))
                << what << ", instance " << instance << ", vertex " << i << ": (" << got[i].x
                << ", " << got[i].y << ") against (" << expected[i].x << ", " << expected[i].y
                << ")";
        }
    }

    CSkeleton skeleton{kTree};
    CSkinnedMesh mesh{skeleton};
    std::vector<Clip> clips = {CharacterClip()};
    std::vector<IkConstraint> constraints = Constraints();
};

// Every instance is where it would be alone, playing the clip at its own
// phase (looped past the end), its constraint mixed as the clip keys it;
// and the character's own skeleton and mesh are left as they were.
TEST_F(CrowdTest, EachInstancePlaysTheClipAtItsOwnPhaseAsItWouldAlone) {
    mesh.Update();
    const std::vector<MeshVertex> before(mesh.Vertices().begin(), mesh.Vertices().end());
    CCrowd crowd;
    crowd.Reset(mesh, skeleton, kTree, clips, constraints, 7);
    ASSERT_EQ(crowd.Size(), 7u);
    for (const double time : {0.0, 0.4, 1.9, 5.3}) {
        crowd.Update(0, time, true, constraints);
        for (std::size_t i = 0; i < crowd.Size(); ++i) {
            ExpectSame(crowd.Positions(i), Alone(&clips[0], time, CCrowd::Phase(i), 0.0), "clip",
                       i);
        }
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(SameBits(mesh.Vertices()[i].skinnedX, before[i].skinnedX) &&
                    SameBits(mesh.Vertices()[i].skinnedY, before[i].skinnedY));
    }
    EXPECT_EQ(skeleton.Bones()[1].angle, kTree[1].angle);
}

// Each instance plays the clip's parts as its own: its tint, and its
// deform skinned to the bits of a character deformed alone, whatever the
// threads; the character's own mesh keeps its bind positions.
TEST_F(CrowdTest, EachInstancePlaysItsOwnPartsAsItWouldAlone) {
    const std::vector<Clip> deforming = {DeformingClip()};
    for (const int threads : {1, 3}) {
        SetSkinningThreads(threads);
        CCrowd crowd;
        crowd.Reset(mesh, skeleton, kTree, deforming, constraints, 9, kParts);
        for (const double time : {0.3, 1.2}) {
            crowd.Update(0, time, true, constraints);
            for (std::size_t i = 0; i < crowd.Size(); ++i) {
                PartsPose parts;
                ExpectSame(crowd.Positions(i),
                           Alone(&deforming[0], time, CCrowd::Phase(i), 0.0, true, &parts),
                           "deformed", i);
                EXPECT_TRUE(crowd.Parts(i).deformed);
                EXPECT_EQ(crowd.Parts(i).tints, parts.tints) << i;
            }
        }
        EXPECT_NE(crowd.Parts(1).tints[1], crowd.Parts(2).tints[1]) << "each at its own phase";
    }
    for (std::size_t i = 0; i < kVertices.size(); ++i) {
        EXPECT_EQ(mesh.Vertices()[i].x, kVertices[i].x);
    }
}

// Without a clip the wave poses them, moved on by Advance; a constraint
// switched off for the character is off for the crowd too.
TEST_F(CrowdTest, WithoutAClipTheWavePosesThemAndTheCharactersSwitchesHold) {
    CCrowd crowd;
    crowd.Reset(mesh, skeleton, kTree, clips, constraints, 5);
    crowd.Update(-1, 0.0, true, constraints);
    for (std::size_t i = 0; i < crowd.Size(); ++i) {
        ExpectSame(crowd.Positions(i), Alone(nullptr, 0.0, CCrowd::Phase(i), 0.0), "wave at 0", i);
    }
    crowd.Advance(0.75);
    constraints[0].enabled = false;
    crowd.Update(-1, 0.0, true, constraints);
    for (std::size_t i = 0; i < crowd.Size(); ++i) {
        ExpectSame(crowd.Positions(i), Alone(nullptr, 0.0, CCrowd::Phase(i), 0.75, false),
                   "wave at 0.75, constraint off", i);
    }
}

// However many threads share the work, every bit is the same.
TEST_F(CrowdTest, AnyNumberOfThreadsGivesTheSameBits) {
    CCrowd crowd;
    crowd.Reset(mesh, skeleton, kTree, clips, constraints, 101);
    SetSkinningThreads(1);
    crowd.Update(0, 0.7, true, constraints);
    std::vector<std::vector<Point2D>> alone;
    for (std::size_t i = 0; i < crowd.Size(); ++i) {
        alone.emplace_back(crowd.Positions(i).begin(), crowd.Positions(i).end());
    }
    for (const int threads : {2, 3, 8}) {
        SetSkinningThreads(threads);
        CCrowd again;
        again.Reset(mesh, skeleton, kTree, clips, constraints, 101);
        again.Update(0, 0.7, true, constraints);
        for (std::size_t i = 0; i < again.Size(); ++i) {
            ExpectSame(again.Positions(i), alone[i], "threads", i);
        }
    }
}

// A rest pose of another count of bones than the character's skeleton is
// refused in every build, the crowd left empty, and its updates then pose
// nothing: the old crowd's instances posed every bone of the rest pose on
// a skeleton of fewer, past its end.
TEST_F(CrowdTest, ARestPoseOfAnotherCountOfBonesIsRefused) {
    std::vector<BoneSetup> longer(std::begin(kTree), std::end(kTree));
    longer.push_back({0, 1.0f, 0.0f, 0.0f});
    std::vector<BoneSetup> shorter(std::begin(kTree), std::end(kTree) - 1);
    for (const std::vector<BoneSetup>* rest : {&longer, &shorter}) {
        SCOPED_TRACE(rest->size());
        CCrowd crowd;
        EXPECT_FALSE(crowd.Reset(mesh, skeleton, *rest, clips, constraints, 4));
        EXPECT_TRUE(crowd.Empty());
        crowd.Advance(0.25);
        crowd.Update(-1, 0.5, true, constraints);
        crowd.Update(0, 0.5, true, constraints);
        EXPECT_TRUE(crowd.Empty());
    }
    CCrowd crowd;
    EXPECT_TRUE(crowd.Reset(mesh, skeleton, kTree, clips, constraints, 0)) << "none asked for";
    EXPECT_TRUE(crowd.Reset(mesh, skeleton, kTree, clips, constraints, 4));
    EXPECT_EQ(crowd.Size(), 4u);
}

TEST(CrowdPhaseTest, PhasesAreSpreadOverATurnAndNeverRepeat) {
    EXPECT_EQ(CCrowd::Phase(0), 0.0);
    EXPECT_NEAR(CCrowd::Phase(1), 0.6180339887498949, 1e-12);
    EXPECT_NEAR(CCrowd::Phase(2), 0.2360679774997897, 1e-12);
    std::vector<double> phases;
    for (std::size_t i = 0; i < 1000; ++i) {
        const double p = CCrowd::Phase(i);
        EXPECT_TRUE(p >= 0.0 && p < 1.0) << i;
        phases.push_back(p);
    }
    std::sort(phases.begin(), phases.end());
    for (std::size_t i = 1; i < phases.size(); ++i) EXPECT_GT(phases[i], phases[i - 1] + 1e-5);
}

TEST(CrowdCellTest, CellsFillTheSmallestSquareGridRowByRow) {
    struct Case {
        std::size_t cell;
        std::size_t cells;
        Point2D expected;
    };
    const Point2D spacing = {3.0f, 2.0f};
    for (const Case& c : {Case{0, 1, {0, 0}}, Case{1, 2, {3, 0}}, Case{2, 4, {0, -2}},
                          Case{3, 4, {3, -2}}, Case{2, 5, {6, 0}}, Case{4, 5, {3, -2}},
                          Case{9, 10, {3, -4}}, Case{999, 1000, {21, -62}}}) {
        const Point2D p = CrowdCell(c.cell, c.cells, spacing);
        EXPECT_EQ(p.x, c.expected.x) << c.cell << " of " << c.cells;
        EXPECT_EQ(p.y, c.expected.y) << c.cell << " of " << c.cells;
    }
}

// Once Reset has sized it, playing, switching clips, waving and spreading
// over threads allocate nothing. (Not under valgrind, which counts its own
// way.)
using CrowdAllocationTest = CrowdTest;

TEST_F(CrowdAllocationTest, UpdatesAllocateNothing) {
    CCrowd crowd;
    std::vector<Clip> two = {CharacterClip(), DeformingClip()};
    two[1].timelines.pop_back();
    crowd.Reset(mesh, skeleton, kTree, two, constraints, 40, kParts);
    SetSkinningThreads(4);
    crowd.Update(0, 0.0, true, constraints);  // the threads started
    const std::size_t before = CurrentAllocations().allocations;
    for (int frame = 0; frame < 60; ++frame) {
        crowd.Advance(1.0 / 60.0);
        crowd.Update(frame % 20 < 10 ? frame % 2 : -1, frame / 60.0, frame % 3 != 0, constraints);
    }
    EXPECT_EQ(CurrentAllocations().allocations, before);
}

// A character of `bones` bones in a chain and `vertices` vertices of
// `influences` influences each, with what else an instance holds room for.
struct Character {
    const char* name;
    std::size_t bones;
    std::size_t vertices;
    int influences;
    std::size_t constraints;  // each with a name too long to be held in place
    bool scaled;              // a clip scales a bone
    bool deforms;             // a clip deforms the first part
    std::size_t parts;        // the vertices split among them
};

// What BytesEach counts is what an instance takes on the heap: the
// difference between two crowds of the character, an instance at a time.
TEST_F(CrowdAllocationTest, BytesEachIsWhatAnInstanceTakes) {
    const Character characters[] = {
        {"many bones, few vertices", 600, 3, 1, 0, false, false, 1},
        {"many vertices, one bone", 1, 5000, 1, 0, false, false, 1},
        {"a scaled character", 64, 600, 4, 0, true, false, 1},
        {"constraints, parts and deforms", 64, 600, 4, 3, true, true, 10},
        {"deforms alone", 5, 4000, 2, 0, false, true, 1},
    };
    for (const Character& c : characters) {
        SCOPED_TRACE(c.name);
        std::vector<BoneSetup> tree;
        for (std::size_t b = 0; b < c.bones; ++b) {
            tree.push_back({static_cast<std::int32_t>(b) - 1, 0.5f, 0.0f, 0.01f});
        }
        std::vector<MeshVertex> vertices(c.vertices);
        for (std::size_t i = 0; i < c.vertices; ++i) {
            MeshVertex& v = vertices[i];
            v.x = static_cast<float>(i % 100);
            v.y = static_cast<float>(i / 100);
            v.influenceCount = c.influences;
            for (int k = 0; k < c.influences; ++k) {
                v.boneIndex[k] =
                    static_cast<std::int32_t>((i * 7 + static_cast<std::size_t>(k)) % c.bones);
                v.weight[k] = 1.0f / static_cast<float>(c.influences);
            }
        }
        std::vector<PartRest> parts;
        const std::size_t share = c.vertices / c.parts;
        for (std::size_t p = 0; p < c.parts; ++p) {
            parts.push_back(
                {static_cast<std::uint32_t>(p * share),
                 static_cast<std::uint32_t>(p + 1 < c.parts ? share : c.vertices - p * share),
                 0xFFFFFFFF, -1});
        }
        Clip clip{"move", 1.0f, true, {}, {}, {}};
        clip.timelines.push_back({0, Channel::Rotate, {{0.0f, 0.0f, 0, {}}, {1.0f, 1.0f, 0, {}}}});
        if (c.scaled) {
            clip.timelines.push_back(
                {0, Channel::Scale, {{0.0f, 1.0f, 1.0f, {}}, {1.0f, 2.0f, 1.0f, {}}}});
        }
        if (c.deforms) {
            clip.parts.push_back({0,
                                  PartChannel::Deform,
                                  {{0.0f, 0, -1, {}}},
                                  std::vector<Point2D>(parts[0].vertexCount, Point2D{0.5f, 0})});
        }
        const std::vector<Clip> clips = {clip};
        std::vector<IkConstraint> reach;
        for (std::size_t k = 0; k < c.constraints; ++k) {
            IkConstraint one;
            one.name = "a constraint whose name is longer than fits in place " + std::to_string(k);
            one.bones[0] = 1;
            one.target = 0;
            reach.push_back(one);
        }
        CSkeleton own(tree);
        ASSERT_TRUE(own.Init());
        if (c.scaled) own.Scale(0);  // as the player prepares a skeleton a clip scales
        CSkinnedMesh ownMesh(own, vertices);
        ASSERT_EQ(Deforms(clips), c.deforms);

        const auto taken = [&](std::size_t count) {
            CCrowd crowd;
            const std::size_t before = CurrentAllocations().liveBytes;
            crowd.Reset(ownMesh, own, tree, clips, reach, count, parts);
            return CurrentAllocations().liveBytes - before;
        };
        taken(1);  // the mesh bound once
        const std::size_t measured = (taken(60) - taken(20)) / 40;

        CCrowd::Cost cost;
        cost.bones = c.bones;
        cost.usedBones = CSkinnedMesh::UsedBones(vertices).size();
        cost.vertices = c.vertices;
        cost.influences = CSkinnedMesh::InfluenceSlots(vertices);
        cost.timelines = clip.timelines.size();
        cost.parts = parts.size();
        cost.constraints = reach;
        cost.scaled = c.scaled;
        cost.deforms = c.deforms;
        const std::size_t estimate = CCrowd::BytesEach(cost);
        // Never less than taken (the bound it serves must hold), and more
        // by no more than the 16 bytes a block the heap may keep besides.
        EXPECT_GE(estimate, measured);
        EXPECT_LE(estimate, measured + measured / 20);
    }
}

}  // namespace
