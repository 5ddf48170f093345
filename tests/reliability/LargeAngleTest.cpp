#include <gtest/gtest.h>

#include <cmath>

#include "skm/skeleton/Skeleton.h"

using namespace skm;

namespace {

constexpr float kStep = 0.001f;

float Determinant(const Matrix2D& m) { return m.m00 * m.m11 - m.m01 * m.m10; }

// Angles are never wrapped; however large they grow, the transforms stay
// finite rotations.
TEST(LargeAngleTest, HugeAnglesStillGiveRotations) {
    for (float angle : {1e4f, 3e4f, 32768.0f, 1e6f}) {
        CSkeleton skeleton;
        ASSERT_TRUE(skeleton.Init());
        for (std::size_t i = 0; i < 4; ++i) skeleton.Angle(i) = angle;
        skeleton.UpdateTransforms();
        for (std::size_t i = 0; i < skeleton.Bones().size(); ++i) {
            const Bone& bone = skeleton.Bones()[i];
            for (float e : {bone.world.m00, bone.world.m01, bone.world.m02, bone.world.m10,
                            bone.world.m11, bone.world.m12}) {
                EXPECT_TRUE(std::isfinite(e)) << "angle " << angle << ", bone " << i;
            }
            EXPECT_NEAR(Determinant(bone.world), 1.0f, 1e-5f) << "angle " << angle;
            EXPECT_NEAR(Determinant(bone.joint), 1.0f, 1e-5f) << "angle " << angle;
        }
    }
}

// How a key step acts on a large single-precision angle: it is rounded to
// the angle's spacing, and from 2^15 radians on it no longer changes it.
TEST(LargeAngleTest, TheStepRoundsToTheAnglesSpacingAndVanishesFrom32768) {
    struct Case {
        float angle;
        float effectiveStep;
    };
    const Case cases[] = {
        {1e4f, 0.0009765625f},  // spacing 2^-10
        {3e4f, 0.001953125f},   // spacing 2^-9: every step counts double
        {32768.0f, 0.0f},       // spacing 2^-8 upwards: the step is lost
        {40000.0f, 0.0f},
    };
    for (const Case& c : cases) {
        float up = c.angle;
        up += kStep;
        EXPECT_EQ(up - c.angle, c.effectiveStep) << "at " << c.angle;
    }
    // Past 2^15 the backward step is lost too.
    float down = 40000.0f;
    down -= kStep;
    EXPECT_EQ(down, 40000.0f);
}

}  // namespace
