#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "skm/mesh/DualComplex.h"
#include "skm/mesh/SkinnedMesh.h"
#include "tests/support/StraightFromTheFormula.h"

using namespace skm;

namespace {

constexpr double kPi = std::numbers::pi;

// A turn by `theta` then a move by (tx, ty), applied to (x, y) in double
// precision the plain way: the independent computation.
Point2D TurnThenMove(double theta, double tx, double ty, Point2D p) {
    return {static_cast<float>(std::cos(theta) * p.x - std::sin(theta) * p.y + tx),
            static_cast<float>(std::sin(theta) * p.x + std::cos(theta) * p.y + ty)};
}

Matrix2D Rigid(double theta, float tx, float ty) {
    return {static_cast<float>(std::cos(theta)), static_cast<float>(-std::sin(theta)), tx,
            static_cast<float>(std::sin(theta)), static_cast<float>(std::cos(theta)),  ty};
}

// Every quarter of the circle and both half-angle branches, with
// translations of every sign: the number's transform is the turn and move.
TEST(DualComplexTest, OneBonesNumberIsItsTurnAndMove) {
    for (int k = -24; k <= 24; ++k) {
        const double theta = k * kPi / 12.0 + 0.01 * k;
        for (const auto& [tx, ty] :
             {std::pair{0.0f, 0.0f}, std::pair{3.5f, -2.0f}, std::pair{-7.0f, 0.25f}}) {
            const DualComplex q = DualComplex::FromRigid(Rigid(theta, tx, ty));
            EXPECT_NEAR(q.c * q.c + q.s * q.s, 1.0f, 1e-6f) << "a unit number";
            const Matrix2D m = q.ToMatrix();
            for (const Point2D p : {Point2D{1, 0}, Point2D{-2, 3}, Point2D{0.5f, -4}}) {
                const Point2D got = TransformPoint(m, p);
                const Point2D want = TurnThenMove(theta, tx, ty, p);
                // 1e-6 of the sizes that go into the sum, where floats round.
                const float size =
                    1.0f + std::fabs(tx) + std::fabs(ty) + std::fabs(p.x) + std::fabs(p.y);
                EXPECT_NEAR(got.x, want.x, 1e-6f * size) << theta;
                EXPECT_NEAR(got.y, want.y, 1e-6f * size) << theta;
            }
        }
    }
}

// Half-way between a bone at rest and one turned a quarter turn about the
// origin, a point one unit out stays one unit out (linear blending would
// bring it to 0.71), at the half turn of 45 degrees.
TEST(DualComplexTest, AnEvenBlendOfTwoTurnsIsTheTurnHalfWay) {
    const DualComplex a = DualComplex::FromRigid(Rigid(0.0, 0, 0));
    const DualComplex b = DualComplex::FromRigid(Rigid(kPi / 2, 0, 0));
    DualComplex sum{0.5f * (a.c + b.c), 0.5f * (a.s + b.s), 0, 0};
    const float length = std::hypot(sum.c, sum.s);
    sum = {sum.c / length, sum.s / length, 0, 0};
    const Point2D p = TransformPoint(sum.ToMatrix(), {1, 0});
    EXPECT_NEAR(p.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(p.y, std::sqrt(0.5f), 1e-6f);
}

// A random tree of `bones` bones, each hanging from an earlier one, with
// offsets and angles drawn from `random`.
std::vector<BoneSetup> RandomTree(std::mt19937& random, int bones) {
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    std::uniform_real_distribution<float> place(-5.0f, 5.0f);
    std::vector<BoneSetup> tree = {{-1, 0.5f, -1, 0.3f}};
    for (int i = 1; i < bones; ++i) {
        tree.push_back(
            {static_cast<std::int32_t>(random() % i), place(random), place(random), angle(random)});
    }
    return tree;
}

// A vertex on one bone only has nothing to blend: dual-complex skinning
// gives linear skinning's position, on random trees in random poses.
TEST(DualComplexSkinningTest, SingleInfluencesSkinAsLinearBlendingDoes) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    std::uniform_real_distribution<float> place(-5.0f, 5.0f);
    const std::vector<BoneSetup> tree = RandomTree(random, 30);
    CSkeleton skeleton(tree);
    ASSERT_TRUE(skeleton.Init());
    std::vector<MeshVertex> vertices;
    for (int i = 0; i < 200; ++i) {
        MeshVertex v{};
        v.x = place(random);
        v.y = place(random);
        v.influenceCount = 1;
        v.boneIndex[0] = static_cast<std::int32_t>(random() % tree.size());
        v.weight[0] = 1.0f;
        vertices.push_back(v);
    }
    CSkinnedMesh linear(skeleton, vertices);
    CSkinnedMesh dual(skeleton, vertices);
    dual.SetSkinning(SkinningMethod::DualComplex);
    for (int pose = 0; pose < 5; ++pose) {
        for (std::size_t b = 0; b < tree.size(); ++b) skeleton.Angle(b) = angle(random);
        skeleton.UpdateTransforms();
        linear.Update();
        dual.Update();
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            const MeshVertex& l = linear.Vertices()[i];
            const MeshVertex& d = dual.Vertices()[i];
            // 1e-6 of the size of what is compared: positions reach tens of units.
            const float scale = std::max(1.0f, std::fabs(l.skinnedX) + std::fabs(l.skinnedY));
            ASSERT_NEAR(d.skinnedX, l.skinnedX, 1e-6f * scale * 4)
                << "pose " << pose << ", vertex " << i;
            ASSERT_NEAR(d.skinnedY, l.skinnedY, 1e-6f * scale * 4)
                << "pose " << pose << ", vertex " << i;
        }
    }
}

// Where a vertex cannot be blended rigidly it is skinned linearly, every bit
// alike: a bone scaled, weights that sum to nothing.
TEST(DualComplexSkinningTest, WhatCannotBeBlendedRigidlyIsSkinnedLinearly) {
    const BoneSetup bones[] = {{-1, 0, 0, 0}, {0, 2, 0, 0}};
    CSkeleton skeleton(bones);
    ASSERT_TRUE(skeleton.Init());
    MeshVertex blended{};
    blended.x = 2.5f;
    blended.y = 1.0f;
    blended.influenceCount = 2;
    blended.boneIndex[1] = 1;
    blended.weight[0] = 0.5f;
    blended.weight[1] = 0.5f;
    MeshVertex weightless = blended;
    weightless.weight[0] = weightless.weight[1] = 0.0f;
    const std::vector<MeshVertex> vertices = {blended, weightless};
    CSkinnedMesh linear(skeleton, vertices);
    CSkinnedMesh dual(skeleton, vertices);
    dual.SetSkinning(SkinningMethod::DualComplex);

    skeleton.Angle(1) = 1.0f;
    skeleton.UpdateTransforms();
    linear.Update();
    dual.Update();
    EXPECT_NE(dual.Vertices()[0].skinnedX, linear.Vertices()[0].skinnedX) << "blended rigidly";
    EXPECT_EQ(dual.Vertices()[1].skinnedX, linear.Vertices()[1].skinnedX) << "weights of 0";
    EXPECT_EQ(dual.Vertices()[1].skinnedY, 0.0f);

    skeleton.Scale(1) = {1.5f, 1.0f};
    skeleton.UpdateTransforms();
    linear.Update();
    dual.Update();
    EXPECT_EQ(dual.Vertices()[0].skinnedX, linear.Vertices()[0].skinnedX) << "a scaled bone";
    EXPECT_EQ(dual.Vertices()[0].skinnedY, linear.Vertices()[0].skinnedY);
}

// Vertices are blended four at a time where four in a row have as many
// influences: each gets the bits it gets skinned alone.
TEST(DualComplexSkinningTest, FourAtATimeIsEveryBitOneAtATime) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    std::uniform_real_distribution<float> place(-5.0f, 5.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const std::vector<BoneSetup> tree = RandomTree(random, 12);
    CSkeleton skeleton(tree);
    ASSERT_TRUE(skeleton.Init());
    for (std::size_t b = 0; b < tree.size(); ++b) skeleton.Angle(b) = angle(random);
    skeleton.UpdateTransforms();
    std::vector<MeshVertex> vertices;
    for (int i = 0; i < 103; ++i) {  // runs of equal counts, and odd ones between
        MeshVertex v{};
        v.x = place(random);
        v.y = place(random);
        v.influenceCount = i < 40 ? 4 : (i < 60 ? 2 : 1 + static_cast<int>(random() % 4));
        for (int k = 0; k < v.influenceCount; ++k) {
            v.boneIndex[k] = static_cast<std::int32_t>(random() % tree.size());
            v.weight[k] = unit(random);
        }
        vertices.push_back(v);
    }
    CSkinnedMesh together(skeleton, vertices);
    together.SetSkinning(SkinningMethod::DualComplex);
    together.Update();
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        CSkinnedMesh alone(skeleton, {&vertices[i], 1});
        alone.SetSkinning(SkinningMethod::DualComplex);
        alone.Update();
        ASSERT_EQ(std::bit_cast<std::uint32_t>(together.Vertices()[i].skinnedX),
                  std::bit_cast<std::uint32_t>(alone.Vertices()[0].skinnedX))
            << "vertex " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(together.Vertices()[i].skinnedY),
                  std::bit_cast<std::uint32_t>(alone.Vertices()[0].skinnedY))
            << "vertex " << i;
    }
}

// Dual-complex skinning written the plain way, one vertex and one influence
// at a time: the bones it names that the skeleton has, each one's skinning
// transform as a number (FromRigid), weighted with the sign of the shorter
// arc from the first one's and summed from zero, and the transform of the
// sum over its squared length; linear skinning (StraightSkin) for a vertex
// with no influence or no known bone, a bone not rigid, or a sum of
// nothing.
Point2D StraightDualSkin(const MeshVertex& v, std::span<const Bone> bones,
                         std::span<const Matrix2D> inverseBind) {
    const int count = std::clamp(v.influenceCount, 0, 4);
    float c0 = 0.0f;
    float s0 = 0.0f;
    float c = 0.0f;
    float s = 0.0f;
    float d0 = 0.0f;
    float d1 = 0.0f;
    bool any = false;
    for (int k = 0; k < count; ++k) {
        const auto b = static_cast<std::size_t>(v.boneIndex[k]);
        if (b >= bones.size() || b >= inverseBind.size()) continue;
        const Matrix2D m = Multiply(bones[b].world, inverseBind[b]);
        const float xx = m.m00 * m.m00 + m.m10 * m.m10;
        const float yy = m.m01 * m.m01 + m.m11 * m.m11;
        const float xy = m.m00 * m.m01 + m.m10 * m.m11;
        const float det = m.m00 * m.m11 - m.m01 * m.m10;
        const bool rigid = std::fabs(xx - 1.0f) < 1e-4f && std::fabs(yy - 1.0f) < 1e-4f &&
                           std::fabs(xy) < 1e-4f && det > 0.0f;
        if (!rigid) return StraightSkin(v, bones, inverseBind);
        const DualComplex q = DualComplex::FromRigid(m);
        if (!any) {
            c0 = q.c;
            s0 = q.s;
            any = true;
        }
        const float w = std::copysign(v.weight[k], q.c * c0 + q.s * s0);
        c += w * q.c;
        s += w * q.s;
        d0 += w * q.d0;
        d1 += w * q.d1;
    }
    const float n = c * c + s * s;
    if (!any || !(n > 1e-12f)) return StraightSkin(v, bones, inverseBind);
    const float k = 1.0f / n;
    const float cosine = (c * c - s * s) * k;
    const float sine = 2.0f * c * s * k;
    const float tx = 2.0f * (d0 * c - d1 * s) * k;
    const float ty = 2.0f * (d0 * s + d1 * c) * k;
    return {cosine * v.x - sine * v.y + tx, sine * v.x + cosine * v.y + ty};
}

// Runs of vertices of as many influences, 1 to 19 long (so blended four and
// eight at a time and alone), with unknown bones, weights of nothing and
// bones scaled among them, skinned on every path and on 1 and 3 threads:
// every bit the plain formula's.
TEST(DualComplexSkinningTest, EveryPathAndThreadCountGivesThePlainFormulasBits) {
    struct RestorePath {
        SkinningPath path = CurrentSkinningPath();
        ~RestorePath() {
            SetSkinningPath(path);
            SetSkinningThreads(1);
        }
    } restore;
    std::mt19937 random(29);
    std::uniform_real_distribution<float> angle(-3.5f, 3.5f);
    std::uniform_real_distribution<float> place(-6.0f, 6.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    constexpr std::size_t kBones = 50;
    const std::vector<BoneSetup> tree = RandomTree(random, static_cast<int>(kBones));
    CSkeleton skeleton(tree);
    ASSERT_TRUE(skeleton.Init());
    std::vector<MeshVertex> vertices;
    while (vertices.size() < 2048 * 2 + 700) {
        const int count = static_cast<int>(random() % 6);  // 0 to 5
        const std::size_t run = 1 + random() % 19;
        for (std::size_t r = 0; r < run; ++r) {
            MeshVertex v{};
            v.x = place(random);
            v.y = place(random);
            v.influenceCount = count;
            for (int k = 0; k < 4; ++k) {
                v.boneIndex[k] = random() % 40 == 0 ? static_cast<std::int32_t>(kBones + 3)
                                                    : static_cast<std::int32_t>(random() % kBones);
                v.weight[k] = random() % 60 == 0 ? 0.0f : unit(random);
            }
            vertices.push_back(v);
        }
    }
    CSkinnedMesh mesh(skeleton, vertices);
    mesh.SetSkinning(SkinningMethod::DualComplex);
    for (int pose = 0; pose < 4; ++pose) {
        for (std::size_t b = 0; b < kBones; ++b) skeleton.Angle(b) = angle(random);
        // The last pose scales one bone: its vertices are skinned linearly.
        if (pose == 3) skeleton.Scale(7) = {1.25f, 1.0f};
        skeleton.UpdateTransforms();
        std::vector<Point2D> expected;
        for (const MeshVertex& v : vertices) {
            expected.push_back(StraightDualSkin(v, skeleton.Bones(), skeleton.InverseBind()));
        }
        for (const SkinningPath path : AvailableSkinningPaths()) {
            ASSERT_TRUE(SetSkinningPath(path));
            for (const int threads : {1, 3}) {
                SetSkinningThreads(threads);
                mesh.Update();
                for (std::size_t i = 0; i < vertices.size(); ++i) {
                    const Point2D got = mesh.SkinnedPositions()[i];
                    ASSERT_TRUE(SameBits(got.x, expected[i].x) && SameBits(got.y, expected[i].y))
                        << SkinningPathName(path) << ", " << threads << " threads, pose " << pose
                        << ", vertex " << i << ": (" << got.x << ", " << got.y << "), expected ("
                        << expected[i].x << ", " << expected[i].y << ")";
                }
            }
        }
    }
}

}  // namespace
