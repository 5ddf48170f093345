#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "skm/character/KeyedMixes.h"
#include "skm/character/SolvePose.h"

using namespace skm;

namespace {

// A chain 0-1-2-3 and a target bone 4 hanging from the root; bones 1 and 2
// reach for 4, and bone 3 aims at it.
const BoneSetup kTree[] = {
    {-1, 0.0f, 0.0f, 0.0f}, {0, 2.0f, 0.0f, 0.1f}, {1, 2.0f, 0.0f, -0.2f},
    {2, 2.0f, 0.0f, 0.3f},  {0, 3.0f, 3.0f, 0.0f},
};

std::vector<IkConstraint> Constraints() {
    IkConstraint reach;
    reach.bones[0] = 1;
    reach.bones[1] = 2;
    reach.count = 2;
    reach.target = 4;
    reach.mix = 0.9f;
    IkConstraint aim;
    aim.bones[0] = 3;
    aim.target = 4;
    aim.mix = 0.5f;
    return {reach, aim};
}

bool SameWorlds(const CSkeleton& a, const CSkeleton& b) {
    if (a.Bones().size() != b.Bones().size()) return false;
    for (std::size_t i = 0; i < a.Bones().size(); ++i) {
        if (std::memcmp(&a.Bones()[i].world, &b.Bones()[i].world, sizeof(Matrix2D)) != 0) {
            return false;
        }
    }
    return true;
}

// Frame after frame, with the target moved and the mixes keyed or not, the
// pose solved is the one the two steps give by hand (the constraints
// switched and mixed, then applied), bit for bit, and so are the mixes.
TEST(SolvePoseTest, ItIsTheKeyedMixesThenTheConstraintsApplied) {
    const std::vector<IkConstraint> settings = [] {
        auto s = Constraints();
        s[1].enabled = false;
        return s;
    }();
    const float none = std::nanf("");
    const std::vector<std::vector<float>> keyed = {{}, {0.3f, none}, {none, 1.0f}, {0.0f, 0.6f}};
    CSkeleton pose(kTree);
    CSkeleton twin(kTree);
    ASSERT_TRUE(pose.Init());
    ASSERT_TRUE(twin.Init());
    CIkConstraints ik;
    CIkConstraints twinIk;
    ik.Reset(Constraints());
    twinIk.Reset(Constraints());
    for (std::size_t frame = 0; frame <= 12; ++frame) {
        SCOPED_TRACE(frame);
        const float moved = 0.25f * static_cast<float>(frame);
        for (CSkeleton* s : {&pose, &twin}) {
            s->OffsetX(4) = 3.0f - moved;
            s->OffsetY(4) = 3.0f - 0.5f * moved;
            s->UpdateTransforms();
        }
        const std::vector<float>& mixes = keyed[frame % keyed.size()];
        SolvePose(settings, mixes, ik, pose);
        ApplyKeyedMixes(settings, mixes, twinIk.Constraints());
        twinIk.Apply(twin);
        EXPECT_TRUE(SameWorlds(pose, twin));
        for (std::size_t k = 0; k < settings.size(); ++k) {
            EXPECT_EQ(ik.Constraints()[k].mix, twinIk.Constraints()[k].mix) << k;
            EXPECT_EQ(ik.Constraints()[k].enabled, settings[k].enabled) << k;
        }
    }
    // The last frame, with the reach at its own mix, moved the chain: the
    // frames solved something.
    CSkeleton unsolved(kTree);
    ASSERT_TRUE(unsolved.Init());
    unsolved.OffsetX(4) = pose.OffsetX(4);
    unsolved.OffsetY(4) = pose.OffsetY(4);
    unsolved.UpdateTransforms();
    EXPECT_FALSE(SameWorlds(pose, unsolved));
}

// The constraints as their own settings, as the viewer's own character
// keeps them: a keyed mix stays in them once the clip keys it no more.
TEST(SolvePoseTest, InPlaceTheLastKeyedMixHolds) {
    CSkeleton pose(kTree);
    ASSERT_TRUE(pose.Init());
    CIkConstraints ik;
    ik.Reset(Constraints());
    const std::vector<float> keyed = {0.25f, std::nanf("")};
    SolvePose(ik.Constraints(), keyed, ik, pose);
    SolvePose(ik.Constraints(), {}, ik, pose);
    EXPECT_EQ(ik.Constraints()[0].mix, 0.25f);
    EXPECT_EQ(ik.Constraints()[1].mix, 0.5f);
}

// No constraints: the pose is left exactly as it is, not even its
// transforms recomputed.
TEST(SolvePoseTest, WithoutConstraintsThePoseIsLeftAlone) {
    CSkeleton pose(kTree);
    ASSERT_TRUE(pose.Init());
    CSkeleton before(kTree);
    ASSERT_TRUE(before.Init());
    pose.Angle(1) = 1.0f;  // not yet recomputed
    CIkConstraints ik;
    SolvePose(Constraints(), {}, ik, pose);
    EXPECT_EQ(pose.Angle(1), 1.0f);
    EXPECT_TRUE(SameWorlds(pose, before));
}

}  // namespace
