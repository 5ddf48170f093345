/*
 * Checks what DrawMesh sends for a skinned mesh by recording its calls and comparing the whole
 * list, order included. A test poses the skeleton, calls Update to skin the vertices, then draws;
 * drawing uses the skinned positions, so Update has to come first. The expected list starts with
 * one screen size query, followed by the triangle edges if there are any, then one square per
 * vertex. The last test draws positions skinned outside the mesh and expects the same calls.
 */
#include <gtest/gtest.h>

#include <span>
#include <utility>
#include <vector>

#include "tests/support/RecordingDraw.h"
#include "tests/support/SkinnedMeshFixture.h"
#include "viewer/draw/DrawMesh.h"
#include "viewer/draw/MapToScreen.h"

using namespace skm;

namespace {

constexpr std::uint32_t kCyan = 0xFF00FFFF;
constexpr std::size_t kVertices = kStripVertices;
// A reference to the array, not a copy. Its length is part of the type, so a table of another size
// would not compile.
constexpr const Point2D (&kBind)[kVertices] = kStripBind;

class SkinnedMeshTest : public SkinnedMeshFixture {
protected:
    RecordingDraw draw;
};

TEST_F(SkinnedMeshTest, RestPoseSkinsBackToTheBindPositions) {
    mesh.Update();
    DrawMesh(draw, mesh, MeshLook{}, View{});
    for (std::size_t i = 0; i < kVertices; ++i) ExpectSkinned(mesh, i, kBind[i], 0.0f);

    std::vector<DrawCall> expected = {{DrawCall::Kind::ScreenSize}};
    // Each centre is the bind position times 50 around (400, 300), with y flipped: (2, 1) becomes
    // (500, 250). At rest no rounding is allowed, hence the zero tolerance.
    const ScreenPoint centres[kVertices] = {{400, 250}, {400, 350}, {500, 250}, {500, 350},
                                            {600, 250}, {600, 350}, {700, 250}, {700, 350}};
    for (const ScreenPoint& c : centres)
        expected.push_back(DrawCall::Rect(c.x, c.y, 2.5f, 2.5f, kCyan));
    EXPECT_TRUE(DrawCallsNear(draw.calls, expected, 0.0f));
}

TEST_F(SkinnedMeshTest, Bone1AtHalfARadianSwingsTheOuterPairs) {
    Turn(1, 0.5f);
    mesh.Update();
    DrawMesh(draw, mesh, MeshLook{}, View{});
    struct Row {
        Point2D world;
        ScreenPoint screen;
    };
    // Bone 1 turns about (2, 0). Vertex 2 starts at (2, 1), one unit above it, and goes to (2 -
    // sin 0.5, cos 0.5) = (1.5206, 0.8776), which is (476.03, 256.12) on the screen. The pairs
    // further out turn rigidly with it.
    const Row rows[kVertices] = {
        {{0.0000f, 1.0000f}, {400.00f, 250.00f}}, {{0.0000f, -1.0000f}, {400.00f, 350.00f}},
        {{1.5206f, 0.8776f}, {476.03f, 256.12f}}, {{2.4794f, -0.8776f}, {523.97f, 343.88f}},
        {{3.2757f, 1.8364f}, {563.79f, 208.18f}}, {{4.2346f, 0.0813f}, {611.73f, 295.94f}},
        {{5.0309f, 2.7953f}, {651.55f, 160.24f}}, {{5.9898f, 1.0401f}, {699.49f, 247.99f}},
    };
    std::vector<DrawCall> expected = {{DrawCall::Kind::ScreenSize}};
    for (std::size_t i = 0; i < kVertices; ++i) {
        // The tolerances are half a unit in the last digit of the table: four decimals for world
        // positions, two for screen ones.
        ExpectSkinned(mesh, i, rows[i].world, 0.00005f);
        expected.push_back(DrawCall::Rect(rows[i].screen.x, rows[i].screen.y, 2.5f, 2.5f, kCyan));
    }
    EXPECT_TRUE(DrawCallsNear(draw.calls, expected, 0.005f));
    // Vertices of bone 0 do not move at all.
    ExpectSkinned(mesh, 0, kBind[0], 0.0f);
    ExpectSkinned(mesh, 1, kBind[1], 0.0f);
}

TEST(SkinnedMeshNoBonesTest, UpdateLeavesPositionsAndRenderDrawsAtTheCentre) {
    CSkeleton empty;
    MeshVertex moved = Vertex(1, 1, {{0, 1.0f}});
    // Set apart from the bind position (1, 1) and from zero, so an Update that reset the vertex to
    // either would be caught.
    moved.skinnedX = 3;
    moved.skinnedY = 4;
    CSkinnedMesh custom(empty, std::span(&moved, 1));
    custom.Update();
    EXPECT_EQ(custom.Vertices()[0].skinnedX, 3.0f);
    EXPECT_EQ(custom.Vertices()[0].skinnedY, 4.0f);

    // Built without vertices of its own, the mesh has the standard strip. With no bones its
    // skinned positions stay at (0, 0), so all the squares pile up at (400, 300).
    CSkinnedMesh builtIn(empty);
    RecordingDraw draw;
    builtIn.Update();
    DrawMesh(draw, builtIn, MeshLook{}, View{});
    std::vector<DrawCall> expected = {{DrawCall::Kind::ScreenSize}};
    for (std::size_t i = 0; i < kVertices; ++i) {
        expected.push_back(DrawCall::Rect(400, 300, 2.5f, 2.5f, kCyan));
    }
    EXPECT_TRUE(DrawCallsNear(draw.calls, expected, 0.0f));
}

// Triangles are drawn as their edges, each edge once, before the squares,
// from skinned position to skinned position; an edge naming a vertex that
// does not exist is left out.
TEST_F(SkinnedMeshTest, TrianglesAreDrawnAsTheirEdgesOnceEachUnderTheSquares) {
    Turn(1, 0.5f);
    const MeshVertex vertices[] = {Vertex(0, 1, {{0, 1.0f}}), Vertex(0, -1, {{0, 1.0f}}),
                                   Vertex(2, 1, {{1, 1.0f}}), Vertex(2, -1, {{1, 1.0f}})};
    // Nine edges come down to five: 1-2 is shared by the first two triangles, 2-3 by the last two,
    // and the two that reach for vertex 9 are dropped. The rest are expected in order of their
    // lower index, then the higher.
    const MeshTriangle triangles[] = {{{0, 1, 2}}, {{1, 3, 2}}, {{2, 3, 9}}};
    CSkinnedMesh strip(skeleton, vertices, triangles);
    strip.Update();
    DrawMesh(draw, strip, MeshLook{}, View{});

    // The cyan of the squares with green and blue halved, 0xFF to 0x7F, and alpha kept.
    constexpr std::uint32_t kEdge = 0xFF007F7F;
    // Expected points are taken from the mesh's own skinned positions, so by themselves they would
    // not notice wrong skinning. The fixed numbers at the end of the test tie them down.
    const auto at = [&](std::size_t i) {
        return MapToScreen({400, 300}, strip.Vertices()[i].skinnedX, strip.Vertices()[i].skinnedY);
    };
    std::vector<DrawCall> expected = {{DrawCall::Kind::ScreenSize}};
    for (const auto& [a, b] : {std::pair{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}) {
        expected.push_back(DrawCall::Line(at(a).x, at(a).y, at(b).x, at(b).y, kEdge));
    }
    for (std::size_t i = 0; i < 4; ++i) {
        expected.push_back(DrawCall::Rect(at(i).x, at(i).y, 2.5f, 2.5f, kCyan));
    }
    EXPECT_TRUE(DrawCallsNear(draw.calls, expected, 0.0f));
    // Vertex 2 swung with bone 1: its edges end where its square is.
    EXPECT_NEAR(at(2).x, 476.03f, 0.005f);
    EXPECT_NEAR(at(2).y, 256.12f, 0.005f);
}

// An instance's positions are drawn as the mesh's own would be: the same
// calls, edges and squares.
TEST(SkinnedMeshSharedTest, AnInstancesPositionsDrawAsTheMeshsOwn) {
    CSkeleton skeleton;
    ASSERT_TRUE(skeleton.Init());
    const MeshVertex vertices[] = {Vertex(0, 1, {{0, 1.0f}}), Vertex(0, -1, {{0, 1.0f}}),
                                   Vertex(2, 1, {{1, 1.0f}}), Vertex(2, -1, {{1, 1.0f}})};
    const MeshTriangle triangles[] = {{{0, 1, 2}}, {{1, 3, 2}}};
    CSkinnedMesh strip(skeleton, vertices, triangles);
    strip.Bind();
    // A copy, so bending it leaves the mesh's own skeleton at rest until the second half of the
    // test.
    CSkeleton pose = skeleton;
    pose.Angle(1) = 0.5f;
    pose.UpdateTransforms();
    CSkinnedMesh::PoseScratch scratch = strip.MakeScratch();
    std::vector<Point2D> out(4);
    ASSERT_TRUE(strip.SkinInto(pose, scratch, out));
    const View view{1.0f, -2.0f, 30.0f};
    RecordingDraw instance;
    // The mesh has not been updated yet, so its own positions are not in this pose. Had DrawMesh
    // ignored the span, the two recordings would differ.
    DrawMesh(instance, strip, MeshLook{}, view, out);

    skeleton.Angle(1) = 0.5f;
    skeleton.UpdateTransforms();
    strip.Update();
    RecordingDraw own;
    DrawMesh(own, strip, MeshLook{}, view);
    EXPECT_EQ(instance.calls, own.calls);
    EXPECT_EQ(instance.calls.size(), 1u + 5u + 4u);  // the size, five edges, four squares

    RecordingDraw none;
    // Three positions for four vertices: nothing is drawn, and not even the screen size is asked
    // for.
    DrawMesh(none, strip, MeshLook{}, view, std::span<const Point2D>(out).first(3));
    EXPECT_TRUE(none.calls.empty());
}

}  // namespace
