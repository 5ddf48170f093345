/*
 * Checks that RigFromImage wraps the mesh of a picture in a rig with one bone and one part. The
 * first test meshes the same picture with the same options through MeshFromImage, then compares
 * the two results point by point, so it needs meshing to give the same points in the same order
 * each time. The second test covers the failing paths.
 */
#include <gtest/gtest.h>

#include <string>

#include "skm/rig/RigFile.h"
#include "tests/support/DrawnShapes.h"
#include "viewer/meshing/RigFromImage.h"

namespace skm {
namespace {

TEST(RigFromImageTest, OneBoneAndThePictureAsOnePartBoundToIt) {
    const Image picture = test::DrawShape(200, 100, test::Disc(60, 50, 40));
    MeshFromImageOptions options;
    options.spacing = 20.0;
    ImageMesh mesh;
    std::string error;
    ASSERT_TRUE(MeshFromImage(picture, options, mesh, error)) << error;
    Rig rig;
    ASSERT_TRUE(RigFromImage("art/blob.png", picture, options, rig, error)) << error;

    ASSERT_EQ(rig.bones.size(), 1u);
    EXPECT_EQ(rig.bones[0].parent, -1);
    EXPECT_EQ(rig.boneNames[0], "root");
    ASSERT_EQ(rig.images.size(), 1u);
    // The name is the file's without folder or extension, while the path below stays as it was
    // given.
    EXPECT_EQ(rig.images[0].name, "blob");
    EXPECT_EQ(rig.images[0].path, "art/blob.png");
    EXPECT_EQ(rig.images[0].image.pixels, picture.pixels);
    ASSERT_EQ(rig.parts.size(), 1u);
    const MeshPart& part = rig.parts[0];
    EXPECT_EQ(part.name, "blob");
    EXPECT_EQ(part.firstVertex, 0u);
    EXPECT_EQ(part.firstTriangle, 0u);
    EXPECT_EQ(part.triangleCount, rig.triangles.size());
    EXPECT_EQ(OwnVertices(rig), 0u);

    // The mesh's points, y turned up, 100 pixels a unit from the centre.
    ASSERT_EQ(rig.vertices.size(), mesh.mesh.points.size());
    // The loop indexes the vertices, the mesh points and both sets of texture coordinates with one
    // i, so a difference in size has to stop the test here.
    ASSERT_EQ(part.uv.size(), rig.vertices.size());
    for (std::size_t i = 0; i < rig.vertices.size(); ++i) {
        const MeshVertex& v = rig.vertices[i];
        // The picture is 200 x 100, so its centre is (100, 50): a point at (60, 10) lands at
        // (-0.4, 0.4).
        EXPECT_FLOAT_EQ(v.x, static_cast<float>((mesh.mesh.points[i].x - 100.0) / 100.0));
        EXPECT_FLOAT_EQ(v.y, static_cast<float>((50.0 - mesh.mesh.points[i].y) / 100.0));
        EXPECT_EQ(part.uv[i].u, mesh.uv[i].u);
        EXPECT_EQ(part.uv[i].v, mesh.uv[i].v);
        ASSERT_EQ(v.influenceCount, 1);
        EXPECT_EQ(v.boneIndex[0], 0);
        EXPECT_EQ(v.weight[0], 1.0f);
    }
    // Counterclockwise in the world, as in the picture.
    ASSERT_EQ(rig.triangles.size(), mesh.mesh.triangles.size());
    for (const MeshTriangle& t : rig.triangles) {
        const MeshVertex& a = rig.vertices[static_cast<std::size_t>(t.v[0])];
        const MeshVertex& b = rig.vertices[static_cast<std::size_t>(t.v[1])];
        const MeshVertex& c = rig.vertices[static_cast<std::size_t>(t.v[2])];
        // Turning y up flips the sign of this product for a given order of corners, so the order
        // in the rig must suit the world's axes and not the picture's.
        EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0f);
    }
}

TEST(RigFromImageTest, APictureThatCannotBeMeshedLeavesTheRigAsItWas) {
    Rig rig = BuiltInRig();
    const std::size_t bones = rig.bones.size();
    std::string error;
    EXPECT_FALSE(RigFromImage("clear.png", test::DrawShape(8, 8, test::Box(-1, -1, -1, -1)), {},
                              rig, error));
    EXPECT_EQ(error, "no pixel has an alpha of 0.5 or more");
    EXPECT_EQ(rig.bones.size(), bones);
    EXPECT_FALSE(RigFromImageFile("/nonexistent/art.png", {}, rig, error));
    // The whole message is compared, so nothing may remain of the error from the call before.
    EXPECT_EQ(error, "/nonexistent/art.png: No such file or directory");
    EXPECT_EQ(rig.bones.size(), bones);
}

}  // namespace
}  // namespace skm
