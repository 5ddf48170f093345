/*
 * Loads the rigs the edit tests work on and measures what an edit must keep: where each vertex
 * shows at rest and where each bone's rest matrix lies in the world. Both measures build their own
 * skeleton from the rig given, so a test can take them before and after an edit and compare them
 * within a tolerance.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skm/mesh/SkinnedMesh.h"
#include "skm/rig/RigFile.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

// A rig of the repository's rigs/ folder, loaded as the program loads it.
inline Rig LoadRepoRig(const std::string& name) {
    const RigLoad load = LoadRigFile(std::string(SKM_SOURCE_DIR) + "/rigs/" + name);
    EXPECT_TRUE(load.rig) << load.error;
    // A failed load is recorded as a failure, and the test goes on with an empty rig.
    return load.rig ? *load.rig : Rig{};
}

inline std::string RepoPath(const std::string& name) {
    return std::string(SKM_SOURCE_DIR) + "/rigs/" + name;
}

// Where each vertex shows at rest, skinned as the viewer skins it.
inline std::vector<Point2D> ShownAtRestSkinned(const Rig& rig) {
    CSkeleton skeleton(rig.bones, rig.bind);
    skeleton.Init();
    CSkinnedMesh mesh(skeleton, rig.vertices, rig.triangles);
    mesh.SetSkinning(rig.skinning);
    mesh.Update();
    std::vector<Point2D> shown;
    for (const MeshVertex& v : mesh.Vertices()) shown.push_back({v.skinnedX, v.skinnedY});
    return shown;
}

// Each bone's world rest matrix.
inline std::vector<Matrix2D> WorldAtRest(const Rig& rig) {
    CSkeleton skeleton(rig.bones, rig.bind);
    skeleton.Init();
    std::vector<Matrix2D> world;
    for (const Bone& b : skeleton.Bones()) world.push_back(b.world);
    return world;
}

inline void ExpectNear(const std::vector<Point2D>& a, const std::vector<Point2D>& b,
                       float tolerance, const std::string& what) {
    // The sizes must agree first, since the loop indexes b by a's count; a failed ASSERT leaves
    // this helper only, not the test that called it.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_NEAR(a[i].x, b[i].x, tolerance) << what << ": vertex " << i;
        ASSERT_NEAR(a[i].y, b[i].y, tolerance) << what << ": vertex " << i;
    }
}

inline void ExpectNear(const Matrix2D& a, const Matrix2D& b, float tolerance,
                       const std::string& what) {
    const float p[6] = {a.m00, a.m01, a.m02, a.m10, a.m11, a.m12};
    const float q[6] = {b.m00, b.m01, b.m02, b.m10, b.m11, b.m12};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(p[k], q[k], tolerance) << what << ": element " << k;
}

}  // namespace skm
