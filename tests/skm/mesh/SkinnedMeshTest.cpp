#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "skm/mesh/SkinnedMesh.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/SkinnedMeshFixture.h"
#include "tests/support/StraightFromTheFormula.h"

using namespace skm;

namespace {

constexpr std::size_t kVertices = kStripVertices;
constexpr const Point2D (&kBind)[kVertices] = kStripBind;

using SkinnedMeshTest = SkinnedMeshFixture;

TEST_F(SkinnedMeshTest, BuiltInVerticesAreBoundOneBoneEach) {
    ASSERT_EQ(mesh.Vertices().size(), kVertices);
    for (std::size_t i = 0; i < kVertices; ++i) {
        const MeshVertex& v = mesh.Vertices()[i];
        SCOPED_TRACE(testing::Message() << "vertex " << i);
        EXPECT_EQ(v.x, kBind[i].x);
        EXPECT_EQ(v.y, kBind[i].y);
        EXPECT_EQ(v.skinnedX, 0.0f);
        EXPECT_EQ(v.skinnedY, 0.0f);
        EXPECT_EQ(v.influenceCount, 1);
        EXPECT_EQ(v.boneIndex[0], static_cast<std::int32_t>(i / 2));
        EXPECT_EQ(v.weight[0], 1.0f);
        for (int k = 1; k < 4; ++k) {
            EXPECT_EQ(v.boneIndex[k], 0);
            EXPECT_EQ(v.weight[k], 0.0f);
        }
    }
}

TEST_F(SkinnedMeshTest, RootAtHalfARadianTurnsTheWholeStripRigidly) {
    Turn(0, 0.5f);
    mesh.Update();
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    for (std::size_t i = 0; i < kVertices; ++i) {
        const Point2D p = kBind[i];
        ExpectSkinned(mesh, i, {p.x * c - p.y * s, p.x * s + p.y * c}, 1e-5f);
    }
    ExpectSkinned(mesh, 0, {-0.4794f, 0.8776f}, 0.00005f);
}

TEST_F(SkinnedMeshTest, Bone3MovesOnlyItsOwnPair) {
    Turn(3, 0.5f);
    mesh.Update();
    for (std::size_t i = 0; i < 6; ++i) ExpectSkinned(mesh, i, kBind[i], 0.0f);
    ExpectSkinned(mesh, 6, {5.5206f, 0.8776f}, 0.00005f);
    ExpectSkinned(mesh, 7, {6.4794f, -0.8776f}, 0.00005f);
}

TEST_F(SkinnedMeshTest, Bone4DrivesNoVertex) {
    Turn(4, 1.0f);
    mesh.Update();
    for (std::size_t i = 0; i < kVertices; ++i) ExpectSkinned(mesh, i, kBind[i], 0.0f);
}

TEST_F(SkinnedMeshTest, SecondUpdateInARowGivesTheSamePositions) {
    Turn(1, 0.5f);
    Turn(2, -0.3f);
    mesh.Update();
    std::array<Point2D, kVertices> first;
    for (std::size_t i = 0; i < kVertices; ++i) first[i] = Skinned(mesh, i);
    mesh.Update();
    for (std::size_t i = 0; i < kVertices; ++i) ExpectSkinned(mesh, i, first[i], 0.0f);
}

TEST_F(SkinnedMeshTest, WeightsAreSummedAsStored) {
    const MeshVertex vertices[] = {
        Vertex(1, 1, {{0, 0.5f}, {1, 0.5f}}),  // shared between two bones
        Vertex(4, -2, {{0, 0.5f}}),            // one weight of one half: not normalised
        Vertex(3, 2, {}),                      // no influence: the bind position, always
    };
    CSkinnedMesh custom(skeleton, vertices);
    custom.Update();
    ExpectSkinned(custom, 0, {1, 1}, 0.0f);
    ExpectSkinned(custom, 1, {2, -1}, 0.0f);
    ExpectSkinned(custom, 2, {3, 2}, 0.0f);

    Turn(1, 0.5f);
    custom.Update();
    ExpectSkinned(custom, 0, {0.8215f, 0.6991f}, 0.00005f);
    ExpectSkinned(custom, 2, {3, 2}, 0.0f);
}

// Data the program never builds, but which must not read outside the arrays.
TEST_F(SkinnedMeshTest, InfluenceCountsOutsideZeroToFourUseOnlyRealSlots) {
    Turn(1, 0.5f);
    MeshVertex tooMany = Vertex(2, 1, {{1, 0.25f}, {1, 0.25f}, {1, 0.25f}, {1, 0.25f}});
    tooMany.influenceCount = 1000;
    MeshVertex negative = Vertex(2, 1, {{1, 1.0f}});
    negative.influenceCount = -3;
    // Alone in its array, so reading past the fourth slot would leave the
    // allocation, which the sanitizer build reports.
    CSkinnedMesh many(skeleton, std::span(&tooMany, 1));
    many.Update();
    ExpectSkinned(many, 0, {1.5206f, 0.8776f}, 0.00005f);

    CSkinnedMesh none(skeleton, std::span(&negative, 1));
    none.Update();
    ExpectSkinned(none, 0, {2, 1}, 0.0f);
}

TEST_F(SkinnedMeshTest, InfluencesOnUnknownBonesAreSkipped) {
    Turn(1, 0.5f);
    const MeshVertex vertices[] = {
        Vertex(2, 1, {{1, 1.0f}, {5, 1.0f}, {-1, 1.0f}, {1 << 30, 1.0f}}),
        Vertex(2, 1, {{99, 1.0f}}),
    };
    CSkinnedMesh custom(skeleton, vertices);
    custom.Update();
    ExpectSkinned(custom, 0, {1.5206f, 0.8776f}, 0.00005f);
    ExpectSkinned(custom, 1, {0, 0}, 0.0f);
}

// Slots at and past influenceCount hold whatever was left there; they are
// never read, so stale data in them changes nothing.
TEST_F(SkinnedMeshTest, SlotsPastTheInfluenceCountAreNeverRead) {
    Turn(1, 0.5f);
    Turn(2, -0.25f);
    struct Case {
        const char* name;
        std::int32_t count;
    };
    for (const Case& c : {Case{"none in use", 0}, Case{"one in use", 1}, Case{"three in use", 3}}) {
        // The clean vertex, and the same with every unused slot filled.
        MeshVertex clean = Vertex(2, 1, {{1, 0.5f}, {2, 0.25f}, {0, 0.25f}});
        clean.influenceCount = c.count;
        for (std::int32_t k = c.count; k < 4; ++k) {
            clean.boneIndex[k] = 0;
            clean.weight[k] = 0.0f;
        }
        MeshVertex stale = clean;
        for (std::int32_t k = c.count; k < 4; ++k) {
            stale.boneIndex[k] = 3 - k % 2;
            stale.weight[k] = 0.75f + static_cast<float>(k);
        }
        const MeshVertex vertices[] = {clean, stale};
        CSkinnedMesh pair(skeleton, vertices);
        pair.Update();
        EXPECT_EQ(Skinned(pair, 0).x, Skinned(pair, 1).x) << c.name;
        EXPECT_EQ(Skinned(pair, 0).y, Skinned(pair, 1).y) << c.name;
    }
}

TEST_F(SkinnedMeshTest, AVertexWhoseEveryInfluenceIsUnknownSumsToTheOrigin) {
    Turn(1, 0.5f);
    const MeshVertex vertices[] = {
        Vertex(2, 1, {{5, 0.25f}, {-1, 0.25f}, {99, 0.25f}, {1 << 30, 0.25f}}),
    };
    CSkinnedMesh custom(skeleton, vertices);
    custom.Update();
    ExpectSkinned(custom, 0, {0, 0}, 0.0f);
}

// Triangles' edges are listed once each, lower index first, sorted; an edge
// naming a vertex that does not exist, or one vertex twice, is left out.
TEST_F(SkinnedMeshTest, TrianglesListTheirEdgesOnceEach) {
    const MeshVertex vertices[] = {Vertex(0, 1, {{0, 1.0f}}), Vertex(0, -1, {{0, 1.0f}}),
                                   Vertex(2, 1, {{1, 1.0f}}), Vertex(2, -1, {{1, 1.0f}})};
    const MeshTriangle triangles[] = {{{0, 1, 2}}, {{1, 3, 2}}, {{2, 3, 9}}, {{3, 3, -1}}};
    const CSkinnedMesh strip(skeleton, vertices, triangles);
    std::vector<std::pair<std::int32_t, std::int32_t>> edges;
    for (const CSkinnedMesh::Edge& e : strip.Edges()) edges.emplace_back(e.a, e.b);
    EXPECT_EQ(edges, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                         {0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}));
    EXPECT_TRUE(mesh.Edges().empty()) << "the built-in strip";
}

// Random vertices of every kind (0 to 4 influences, counts outside that,
// unknown and negative bones, awkward weights and positions) on random trees,
// skinned at rest and in two poses, against the straight sum of
// weight x (world x (inverseBind x bind)), bit for bit.
std::vector<MeshVertex> AwkwardVertices(std::size_t count, std::size_t bones,
                                        AwkwardFloats& floats) {
    std::vector<MeshVertex> vertices(count);
    auto& random = floats.Engine();
    for (MeshVertex& v : vertices) {
        v.x = floats.Offset() * 3.0f;
        v.y = floats.Offset() * 3.0f;
        v.skinnedX = floats.AnyFloat();  // stale values Update must overwrite
        v.skinnedY = floats.AnyFloat();
        v.influenceCount = static_cast<std::int32_t>(random() % 8) - 1;  // -1 to 6
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t pick = random() % 16;
            v.boneIndex[k] = pick == 0   ? -1
                             : pick == 1 ? static_cast<std::int32_t>(bones + random() % 3)
                                         : static_cast<std::int32_t>(random() % bones);
            v.weight[k] = random() % 8 == 0 ? floats.AnyFloat() : floats.Offset() / 3.0f;
        }
    }
    return vertices;
}

// The packed positions, and the records' copies of them, against the formula.
void ExpectStraightSkinning(const CSkinnedMesh& mesh, const CSkeleton& skeleton, const char* when) {
    ASSERT_EQ(mesh.SkinnedPositions().size(), mesh.Vertices().size()) << when;
    for (std::size_t i = 0; i < mesh.Vertices().size(); ++i) {
        const MeshVertex& v = mesh.Vertices()[i];
        const Point2D packed = mesh.SkinnedPositions()[i];
        const Point2D expected = StraightSkin(v, skeleton.Bones(), skeleton.InverseBind());
        ASSERT_TRUE(SameBits(v.skinnedX, expected.x) && SameBits(v.skinnedY, expected.y) &&
                    SameBits(packed.x, expected.x) && SameBits(packed.y, expected.y))
            << when << ", vertex " << i << ": (" << v.skinnedX << ", " << v.skinnedY
            << "), packed (" << packed.x << ", " << packed.y << "), expected (" << expected.x
            << ", " << expected.y << ")";
    }
}

// Puts back the path every mesh takes when it leaves.
struct PathRestorer {
    SkinningPath path = CurrentSkinningPath();
    ~PathRestorer() { SetSkinningPath(path); }
};

TEST(SkinnedMeshBitsTest, RandomMeshesSkinAsTheStraightFormulaBitForBitOnEveryPath) {
    const PathRestorer restore;
    for (const SkinningPath path : AvailableSkinningPaths()) {
        SCOPED_TRACE(SkinningPathName(path));
        ASSERT_TRUE(SetSkinningPath(path));
        AwkwardFloats floats(31, /*nonFinite=*/true);
        for (std::size_t bones : {1u, 5u, 40u, 300u}) {
            std::vector<BoneSetup> tree = AwkwardTree(bones, floats);
            CSkeleton skeleton(tree);
            const std::vector<MeshVertex> vertices = AwkwardVertices(2000, bones, floats);
            CSkinnedMesh mesh(skeleton, vertices);
            ASSERT_TRUE(skeleton.Init());
            for (int pose = 0; pose < 3; ++pose) {
                if (pose > 0) {
                    for (std::size_t i = 0; i < bones; ++i) skeleton.Angle(i) = floats.Angle();
                    skeleton.UpdateTransforms();
                }
                mesh.Update();
                ExpectStraightSkinning(mesh, skeleton, ("pose " + std::to_string(pose)).c_str());
            }
        }
    }
}

// Runs of vertices of as many influences (none to six), 1 to 19 long, so
// that runs of one influence are skinned eight at a time, with unknown
// bones among them: the formula's bits on every path.
TEST(SkinnedMeshBitsTest, RunsOfEqualCountsSkinAsTheStraightFormulaOnEveryPath) {
    const PathRestorer restore;
    AwkwardFloats floats(43, /*nonFinite=*/true);
    constexpr std::size_t kBones = 70;
    std::vector<BoneSetup> tree = AwkwardTree(kBones, floats);
    CSkeleton skeleton(tree);
    auto& random = floats.Engine();
    std::vector<MeshVertex> vertices = AwkwardVertices(3000, kBones, floats);
    for (std::size_t i = 0; i < vertices.size();) {
        const std::int32_t count =
            random() % 3 == 0 ? 1 : static_cast<std::int32_t>(random() % 8) - 1;
        const std::size_t end = std::min(vertices.size(), i + 1 + random() % 19);
        for (; i < end; ++i) vertices[i].influenceCount = count;
    }
    CSkinnedMesh mesh(skeleton, vertices);
    ASSERT_TRUE(skeleton.Init());
    for (std::size_t b = 0; b < kBones; ++b) skeleton.Angle(b) = floats.Angle();
    skeleton.UpdateTransforms();
    for (const SkinningPath path : AvailableSkinningPaths()) {
        ASSERT_TRUE(SetSkinningPath(path));
        mesh.Update();
        ExpectStraightSkinning(mesh, skeleton, SkinningPathName(path));
    }
}

// More bones named than 16 bits number: the influences keep 32-bit bones,
// and skin as the formula says on every path.
TEST(SkinnedMeshBitsTest, AMeshNamingMoreBonesThanSixteenBitsSkinsAsTheFormula) {
    const PathRestorer restore;
    constexpr std::size_t kBones = 65'536 + 300;
    AwkwardFloats floats(97);
    std::vector<BoneSetup> tree = AwkwardTree(kBones, floats);
    CSkeleton skeleton(tree);
    std::vector<MeshVertex> vertices(kBones);
    for (std::size_t i = 0; i < kBones; ++i) {
        MeshVertex& v = vertices[i];
        v = MeshVertex{};
        v.x = floats.Offset();
        v.y = floats.Offset();
        v.influenceCount = 2;
        v.boneIndex[0] = static_cast<std::int32_t>(kBones - 1 - i);  // past 65 535 at first
        v.boneIndex[1] = static_cast<std::int32_t>(i);
        v.weight[0] = 0.75f;
        v.weight[1] = 0.25f;
    }
    CSkinnedMesh mesh(skeleton, vertices);
    ASSERT_TRUE(skeleton.Init());
    for (std::size_t i = 0; i < kBones; ++i) skeleton.Angle(i) = floats.Angle() * 0.01f;
    skeleton.UpdateTransforms();
    for (const SkinningPath path : AvailableSkinningPaths()) {
        ASSERT_TRUE(SetSkinningPath(path));
        mesh.Update();
        ExpectStraightSkinning(mesh, skeleton, SkinningPathName(path));
    }
}

// A mesh of several blocks skinned on 1 to 7 threads: the same bits each
// time, and the straight formula's, linear and dual-complex alike.
TEST(SkinnedMeshBitsTest, AnyNumberOfThreadsGivesTheSameBits) {
    AwkwardFloats floats(53, /*nonFinite=*/true);
    std::vector<BoneSetup> tree = AwkwardTree(60, floats);
    CSkeleton skeleton(tree);
    const std::vector<MeshVertex> vertices = AwkwardVertices(2048 * 5 + 517, 60, floats);
    CSkinnedMesh mesh(skeleton, vertices);
    ASSERT_TRUE(skeleton.Init());
    for (std::size_t i = 0; i < 60; ++i) skeleton.Angle(i) = floats.Angle();
    skeleton.UpdateTransforms();
    for (const SkinningMethod method : {SkinningMethod::Linear, SkinningMethod::DualComplex}) {
        mesh.SetSkinning(method);
        SetSkinningThreads(1);
        mesh.Update();
        const std::vector<MeshVertex> alone(mesh.Vertices().begin(), mesh.Vertices().end());
        if (method == SkinningMethod::Linear) ExpectStraightSkinning(mesh, skeleton, "one thread");
        for (const int threads : {2, 3, 7}) {
            SetSkinningThreads(threads);
            CSkinnedMesh again(skeleton, vertices);
            again.SetSkinning(method);
            again.Update();
            for (std::size_t i = 0; i < alone.size(); ++i) {
                ASSERT_TRUE(SameBits(again.Vertices()[i].skinnedX, alone[i].skinnedX) &&
                            SameBits(again.Vertices()[i].skinnedY, alone[i].skinnedY))
                    << threads << " threads, vertex " << i;
            }
        }
    }
    SetSkinningThreads(1);
}

// Instances of one character share its mesh: an instance's pose (a copy of
// the skeleton, posed otherwise) skins to the bits the mesh's own Update
// gives that pose, by either method, and leaves the mesh as it was.
TEST(SkinnedMeshSharedTest, AnInstanceSkinsToTheBitsOfTheMeshsOwnUpdate) {
    AwkwardFloats floats(61, /*nonFinite=*/true);
    const std::vector<BoneSetup> tree = AwkwardTree(40, floats);
    CSkeleton skeleton(tree);
    const std::vector<MeshVertex> vertices = AwkwardVertices(3000, 40, floats);
    CSkinnedMesh mesh(skeleton, vertices);
    ASSERT_TRUE(skeleton.Init());
    for (const SkinningMethod method : {SkinningMethod::Linear, SkinningMethod::DualComplex}) {
        mesh.SetSkinning(method);
        mesh.Update();  // at rest
        const std::vector<MeshVertex> atRest(mesh.Vertices().begin(), mesh.Vertices().end());

        CSkeleton pose = skeleton;
        std::vector<float> angles(40);
        for (float& a : angles) a = floats.Angle();
        for (std::size_t b = 0; b < angles.size(); ++b) pose.Angle(b) = angles[b];
        pose.UpdateTransforms();
        CSkinnedMesh::PoseScratch scratch = mesh.MakeScratch();
        std::vector<Point2D> out(vertices.size());
        ASSERT_TRUE(mesh.SkinInto(pose, scratch, out));
        for (std::size_t i = 0; i < atRest.size(); ++i) {
            ASSERT_TRUE(SameBits(mesh.Vertices()[i].skinnedX, atRest[i].skinnedX) &&
                        SameBits(mesh.Vertices()[i].skinnedY, atRest[i].skinnedY))
                << "the mesh's own positions changed at vertex " << i;
        }

        for (std::size_t b = 0; b < angles.size(); ++b) skeleton.Angle(b) = angles[b];
        skeleton.UpdateTransforms();
        mesh.Update();
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(SameBits(out[i].x, mesh.Vertices()[i].skinnedX) &&
                        SameBits(out[i].y, mesh.Vertices()[i].skinnedY))
                << (method == SkinningMethod::Linear ? "linear" : "dual-complex") << ", vertex "
                << i;
        }
        for (std::size_t b = 0; b < angles.size(); ++b) skeleton.Angle(b) = tree[b].angle;
        skeleton.UpdateTransforms();
    }
}

// A deform moves bind positions: a mesh deformed skins to the bits of a mesh
// made with the moved positions, by either method, however the deform moves
// between blocks of vertices (only the moved blocks are bound again), and
// no deform gives the mesh made first back, bit for bit.
TEST(SkinnedMeshDeformTest, ADeformSkinsAsBindPositionsMovedByItsOffsets) {
    AwkwardFloats floats(67, /*nonFinite=*/false);
    const std::vector<BoneSetup> tree = AwkwardTree(40, floats);
    CSkeleton skeleton(tree);
    const std::vector<MeshVertex> vertices = AwkwardVertices(2048 * 3 + 100, 40, floats);
    ASSERT_TRUE(skeleton.Init());
    for (std::size_t b = 0; b < tree.size(); ++b) skeleton.Angle(b) = floats.Angle();
    skeleton.UpdateTransforms();

    // Offsets in the second block only, then in the fourth only (the second
    // given back), then none.
    std::vector<Point2D> second(vertices.size(), Point2D{0.0f, 0.0f});
    std::vector<Point2D> fourth = second;
    for (std::size_t i = 2048; i < 2048 + 300; ++i) second[i] = {floats.Offset(), floats.Offset()};
    for (std::size_t i = 3 * 2048; i < vertices.size(); ++i) {
        fourth[i] = {floats.Offset(), floats.Offset()};
    }
    const auto moved = [&](const std::vector<Point2D>& offsets) {
        std::vector<MeshVertex> out = vertices;
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i].x = vertices[i].x + offsets[i].x;
            out[i].y = vertices[i].y + offsets[i].y;
        }
        return out;
    };
    for (const SkinningMethod method : {SkinningMethod::Linear, SkinningMethod::DualComplex}) {
        CSkinnedMesh mesh(skeleton, vertices);
        mesh.SetSkinning(method);
        mesh.Update();
        const std::vector<MeshVertex> undeformed(mesh.Vertices().begin(), mesh.Vertices().end());
        const std::pair<const char*, std::vector<MeshVertex>> steps[] = {
            {"second block", moved(second)}, {"fourth block", moved(fourth)}, {"none", vertices}};
        for (const auto& [name, expectedVertices] : steps) {
            const std::string_view shown = name;
            mesh.Deform(shown == "second block"   ? std::span<const Point2D>(second)
                        : shown == "fourth block" ? std::span<const Point2D>(fourth)
                                                  : std::span<const Point2D>{});
            CSkinnedMesh::PoseScratch scratch = mesh.MakeScratch(true);
            std::vector<Point2D> out(vertices.size());
            EXPECT_FALSE(mesh.SkinInto(skeleton, scratch, out))
                << "a mesh deformed and not updated since is refused to instances";
            mesh.Update();
            EXPECT_TRUE(mesh.SkinInto(skeleton, scratch, out));
            CSkinnedMesh expected(skeleton, expectedVertices);
            expected.SetSkinning(method);
            expected.Update();
            for (std::size_t i = 0; i < vertices.size(); ++i) {
                const MeshVertex& got = mesh.Vertices()[i];
                const MeshVertex& want = shown == "none" ? undeformed[i] : expected.Vertices()[i];
                ASSERT_TRUE(SameBits(got.skinnedX, want.skinnedX) &&
                            SameBits(got.skinnedY, want.skinnedY) && SameBits(got.x, want.x) &&
                            SameBits(got.y, want.y))
                    << name << (method == SkinningMethod::Linear ? ", linear" : ", dual-complex")
                    << ", vertex " << i;
            }
        }
    }
}

// An instance deformed on its own skins to the bits of the mesh's own
// Update after the same Deform, by either method, whether the mesh itself
// is deformed otherwise or not; an instance without offsets skins from the
// mesh's bind positions as made, even while the mesh's own are deformed.
TEST(SkinnedMeshSharedTest, AnInstancesOwnDeformIsTheMeshsDeformBitForBit) {
    AwkwardFloats floats(71, /*nonFinite=*/false);
    const std::vector<BoneSetup> tree = AwkwardTree(30, floats);
    CSkeleton skeleton(tree);
    const std::vector<MeshVertex> vertices = AwkwardVertices(2048 + 333, 30, floats);
    ASSERT_TRUE(skeleton.Init());
    std::vector<Point2D> mine(vertices.size());
    std::vector<Point2D> theirs(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        mine[i] = {floats.Offset(), floats.Offset()};
        theirs[i] = {floats.Offset(), floats.Offset()};
    }
    CSkeleton pose = skeleton;
    for (std::size_t b = 0; b < tree.size(); ++b) pose.Angle(b) = floats.Angle();
    pose.UpdateTransforms();
    for (const SkinningMethod method : {SkinningMethod::Linear, SkinningMethod::DualComplex}) {
        // What the mesh's own Update gives the pose, deformed by `offsets`
        // or not at all.
        const auto expected = [&](const std::vector<Point2D>* offsets) {
            CSkeleton posed = pose;
            CSkinnedMesh alone(posed, vertices);
            alone.SetSkinning(method);
            if (offsets != nullptr) alone.Deform(*offsets);
            alone.Update();
            return std::vector<MeshVertex>(alone.Vertices().begin(), alone.Vertices().end());
        };
        CSkinnedMesh mesh(skeleton, vertices);
        mesh.SetSkinning(method);
        mesh.Update();
        CSkinnedMesh::PoseScratch scratch = mesh.MakeScratch(true);
        std::vector<Point2D> out(vertices.size());
        for (const bool meshDeformed : {false, true}) {
            if (meshDeformed) {
                mesh.Deform(theirs);
                mesh.Update();
            }
            for (const std::vector<Point2D>* offsets :
                 {&mine, static_cast<std::vector<Point2D>*>(nullptr)}) {
                ASSERT_TRUE(mesh.SkinInto(pose, scratch, out,
                                          offsets != nullptr ? std::span<const Point2D>(*offsets)
                                                             : std::span<const Point2D>{}));
                const std::vector<MeshVertex> want = expected(offsets);
                for (std::size_t i = 0; i < out.size(); ++i) {
                    ASSERT_TRUE(SameBits(out[i].x, want[i].skinnedX) &&
                                SameBits(out[i].y, want[i].skinnedY))
                        << (method == SkinningMethod::Linear ? "linear" : "dual-complex")
                        << (meshDeformed ? ", the mesh deformed" : "")
                        << (offsets != nullptr ? ", the instance deformed" : "") << ", vertex "
                        << i;
                }
            }
        }
        // A scratch without the room is refused with offsets.
        CSkinnedMesh::PoseScratch small = mesh.MakeScratch();
        EXPECT_FALSE(mesh.SkinInto(pose, small, out, mine));
    }
}

// Whatever does not match the mesh is refused and nothing is written: a
// mesh not bound yet, a skeleton built on its own (another bind), an output

// Offsets of another count than the mesh's vertices are refused: false, and
// the mesh skins as it did.
TEST(SkinnedMeshDeformTest, OffsetsOfAnotherSizeAreRefused) {
    CSkeleton skeleton;
    ASSERT_TRUE(skeleton.Init());
    CSkinnedMesh mesh(skeleton);
    mesh.Update();
    const std::vector<MeshVertex> before(mesh.Vertices().begin(), mesh.Vertices().end());
    for (const std::size_t size : {kVertices - 1, kVertices + 1, std::size_t{1}}) {
        SCOPED_TRACE(size);
        const std::vector<Point2D> offsets(size, Point2D{0.5f, 0.5f});
        EXPECT_FALSE(mesh.Deform(offsets));
        mesh.Update();
        ASSERT_EQ(mesh.Vertices().size(), before.size());
        EXPECT_EQ(
            std::memcmp(mesh.Vertices().data(), before.data(), before.size() * sizeof(MeshVertex)),
            0);
    }
    EXPECT_TRUE(mesh.Deform(std::vector<Point2D>(kVertices, Point2D{0.5f, 0.5f})));
    EXPECT_TRUE(mesh.Deform({}));
}

// or a scratch of another size.
TEST(SkinnedMeshSharedTest, WhatDoesNotMatchTheMeshIsRefused) {
    CSkeleton skeleton;
    CSkinnedMesh mesh(skeleton);
    ASSERT_TRUE(skeleton.Init());
    CSkinnedMesh::PoseScratch scratch = mesh.MakeScratch();
    const Point2D stale = {123.0f, 456.0f};
    std::vector<Point2D> out(kVertices, stale);
    EXPECT_FALSE(mesh.SkinInto(skeleton, scratch, out)) << "not bound yet";

    mesh.Bind();
    CSkeleton separate;
    ASSERT_TRUE(separate.Init());
    std::vector<Point2D> shorter(kVertices - 1, stale);
    const MeshVertex one[] = {Vertex(0, 1, {{0, 1.0f}})};
    const CSkinnedMesh other(skeleton, one);
    CSkinnedMesh::PoseScratch otherScratch = other.MakeScratch();
    EXPECT_FALSE(mesh.SkinInto(separate, scratch, out)) << "another skeleton's bind";
    EXPECT_FALSE(mesh.SkinInto(skeleton, scratch, shorter)) << "an output of another size";
    EXPECT_FALSE(mesh.SkinInto(skeleton, otherScratch, out)) << "another mesh's scratch";
    for (const Point2D p : out) EXPECT_TRUE(p.x == stale.x && p.y == stale.y);
    for (const Point2D p : shorter) EXPECT_TRUE(p.x == stale.x && p.y == stale.y);

    const CSkeleton copy = skeleton;
    ASSERT_TRUE(mesh.SkinInto(copy, scratch, out));
    for (std::size_t i = 0; i < kVertices; ++i) {
        EXPECT_EQ(out[i].x, kBind[i].x);
        EXPECT_EQ(out[i].y, kBind[i].y);
    }
}

// What the mesh keeps of the skeleton follows it: a skeleton rebuilt in the
// same place with other rest offsets but as many bones, or a copy of the
// mesh, still skins by the formula.
TEST(SkinnedMeshBitsTest, FollowsASkeletonRebuiltInPlaceAndSurvivesACopy) {
    AwkwardFloats floats(37);
    std::vector<BoneSetup> first = AwkwardTree(30, floats);
    std::vector<BoneSetup> second = AwkwardTree(30, floats);
    CSkeleton skeleton(first);
    const std::vector<MeshVertex> vertices = AwkwardVertices(500, 30, floats);
    CSkinnedMesh mesh(skeleton, vertices);
    ASSERT_TRUE(skeleton.Init());
    mesh.Update();
    ExpectStraightSkinning(mesh, skeleton, "first rig");

    skeleton = CSkeleton(second);
    ASSERT_TRUE(skeleton.Init());
    mesh.Update();
    ExpectStraightSkinning(mesh, skeleton, "rebuilt in place");

    CSkinnedMesh copy = mesh;
    skeleton.Angle(3) = 2.5f;
    skeleton.UpdateTransforms();
    copy.Update();
    mesh.Update();
    ExpectStraightSkinning(copy, skeleton, "the copy");
    ExpectStraightSkinning(mesh, skeleton, "the original");
}

// The room for the bone-local positions is made with the mesh, so neither the
// first Update after the skeleton is built nor a copy's first Update
// allocates, nor an instance's skinning. (Not under valgrind, which counts allocations its own
// way.)
TEST(SkinnedMeshAllocationTest, NoUpdateAllocatesNotEvenTheFirstOrACopysFirst) {
    AwkwardFloats floats(39);
    const std::vector<BoneSetup> tree = AwkwardTree(20, floats);
    CSkeleton skeleton(tree);
    const std::vector<MeshVertex> vertices = AwkwardVertices(300, 20, floats);
    CSkinnedMesh mesh(skeleton, vertices);
    const CSkinnedMesh unbound = mesh;
    ASSERT_TRUE(skeleton.Init());
    CSkinnedMesh copy = unbound;

    CSkinnedMesh dual = unbound;
    dual.SetSkinning(SkinningMethod::DualComplex);

    const CSkeleton pose = skeleton;
    CSkinnedMesh::PoseScratch scratch = dual.MakeScratch();
    std::vector<Point2D> out(vertices.size());
    CSkinnedMesh deformed = unbound;
    deformed.PrepareDeform();
    const std::vector<Point2D> offsets(vertices.size(), Point2D{0.25f, -0.5f});

    const std::size_t before = CurrentAllocations().allocations;
    mesh.Update();
    copy.Update();
    dual.Update();
    const bool skinned = dual.SkinInto(pose, scratch, out);
    deformed.Deform(offsets);
    deformed.Update();
    deformed.Deform({});
    deformed.Update();
    const std::size_t after = CurrentAllocations().allocations;
    EXPECT_EQ(after, before)
        << "linear, a copy's first, dual-complex, an instance's, and a prepared deform's";
    EXPECT_TRUE(skinned);
    ExpectStraightSkinning(copy, skeleton, "the copy made before the skeleton was built");
}

}  // namespace
