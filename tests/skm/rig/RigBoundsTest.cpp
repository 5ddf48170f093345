#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "skm/rig/RigBounds.h"
#include "skm/rig/RigFile.h"

using namespace skm;

namespace {

// A rig of `bones` bones in a binary tree, `vertices` vertices bound to two
// of them each, and `clips` clips of two seconds that turn one bone each.
Rig Generated(int bones, int vertices, int clips) {
    Rig rig;
    for (int i = 0; i < bones; ++i) {
        rig.bones.push_back(
            {i == 0 ? -1 : (i - 1) / 2, 0.5f, 0.1f * static_cast<float>(i % 3 - 1), 0.0f});
        rig.boneNames.emplace_back();
    }
    for (int i = 0; i < vertices; ++i) {
        MeshVertex v{};
        v.x = static_cast<float>(i % 100) * 0.1f;
        v.y = static_cast<float>(i / 100 % 100) * 0.1f;
        v.influenceCount = 2;
        v.boneIndex[0] = i % bones;
        v.boneIndex[1] = (i * 7 + 3) % bones;
        v.weight[0] = v.weight[1] = 0.5f;
        rig.vertices.push_back(v);
    }
    for (int c = 0; c < clips; ++c) {
        Clip clip{"clip " + std::to_string(c), 2.0f, true, {}, {}, {}};
        clip.timelines.push_back(
            {(c * 13) % bones, Channel::Rotate, {{0.0f, 0.0f, 0.0f, {}}, {2.0f, 0.5f, 0.0f, {}}}});
        rig.clips.push_back(clip);
    }
    return rig;
}

// The work of one pose of a rig of this size and one timeline a clip.
double PoseWork(int bones, int vertices) { return kFramingWorkABone * bones + vertices + 1.0; }

// However large the rig, its framing poses it no more than its work allows
// (the rest pose and each clip pose counted), yet its clips are sampled.
TEST(RigBoundsTest, FramingKeepsToItsLimitOfWorkWhateverTheRig) {
    const struct {
        int bones, vertices, clips;
    } cases[] = {
        {10'000, 10, 1'000},       // the bones and clips the loader allows
        {10'000, 200'000, 1'000},  // and a large mesh
        {2, 500'000, 3},           // a large mesh alone
        {200, 2'000, 200},         // within the work: every clip sampled in full
    };
    for (const auto& c : cases) {
        const Rig rig = Generated(c.bones, c.vertices, c.clips);
        const RigFraming framing = FrameRig(rig);
        const double work = PoseWork(c.bones, c.vertices);
        const double full = 1.0 + 61.0 * c.clips;  // 60 samples of 2 s and the end
        const double most = std::min(full, std::floor(kFramingWork / work));
        EXPECT_LE(static_cast<double>(framing.poses), most)
            << c.bones << " bones, " << c.vertices << " vertices, " << c.clips << " clips";
        EXPECT_GE(static_cast<double>(framing.poses), std::min(full, 0.5 * most))
            << "the work is used: " << c.bones << " bones, " << c.clips << " clips";
        EXPECT_TRUE(framing.finite);
        EXPECT_FALSE(framing.bounds.empty);
    }
}

// The shipped rigs are small: every clip sampled 30 times a second, at most
// 60 times, and its end, as they always were.
TEST(RigBoundsTest, ShippedRigsAreSampledAsTheirClipsAsk) {
    for (const char* name : {"builtin", "tree", "strip", "reach", "squid"}) {
        const RigLoad load = LoadRigFile(std::string(SKM_SOURCE_DIR) + "/rigs/" + name + ".json");
        ASSERT_TRUE(load.rig.has_value()) << load.error;
        std::size_t poses = 1;
        for (const Clip& clip : load.rig->clips) {
            poses += static_cast<std::size_t>(
                         std::clamp(static_cast<int>(std::ceil(clip.duration * 30.0)), 1, 60)) +
                     1;
        }
        const RigFraming framing = FrameRig(*load.rig);
        EXPECT_EQ(framing.poses, poses) << name;
        EXPECT_TRUE(framing.finite) << name;
    }
}

// A pose past a float is found, at the first bone whose joint is past it,
// and left out of the bounds, which keep what was finite.
TEST(RigBoundsTest, WhatIsNotFiniteIsFoundAndLeftOut) {
    Rig rig = Generated(3, 0, 0);
    rig.bones[0].scaleX = 3e38f;
    const RigFraming framing = FrameRig(rig);
    EXPECT_FALSE(framing.finite);
    EXPECT_EQ(framing.clip, -1);
    EXPECT_EQ(framing.bone, 1);
    EXPECT_EQ(framing.vertex, -1);
    ASSERT_FALSE(framing.bounds.empty);
    for (const float v :
         {framing.bounds.minX, framing.bounds.minY, framing.bounds.maxX, framing.bounds.maxY}) {
        EXPECT_TRUE(std::isfinite(v));
    }
    EXPECT_EQ(framing.bounds.minX, rig.bones[0].x) << "the root's joint is kept";
}

// A bone's end, framed with its joints, is its length along it where it
// has one: past its child, short of it, or on its joint; a unit along it
// where it has neither length nor child.
TEST(RigBoundsTest, ABonesEndIsFramedAtItsLength) {
    struct Case {
        float rootLength;  // negative: none, the end on the child at (2, 0)
        float childLength;
        float maxX;
    };
    for (const Case c : {Case{-1, -1, 3}, Case{5, -1, 5}, Case{-1, 0, 2}, Case{0.5f, 1.5f, 3.5f}}) {
        Rig rig;
        rig.bones = {{-1, 0, 0, 0}, {0, 2, 0, 0}};
        rig.bones[0].length = c.rootLength;
        rig.bones[1].length = c.childLength;
        rig.boneNames = {"", ""};
        const WorldBounds bounds = RigBounds(rig);
        EXPECT_EQ(bounds.maxX, c.maxX) << c.rootLength << ", " << c.childLength;
        EXPECT_EQ(bounds.minX, 0.0f);
    }
}

}  // namespace
