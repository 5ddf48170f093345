#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "skm/mesh/SkinnedMesh.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

// The built-in skeleton with the built-in strip skinned to it, for the
// tests of skinning and of drawing what was skinned.

inline constexpr std::size_t kStripVertices = 8;

// The built-in bind positions: a pair per bone, above and below its joint.
inline constexpr Point2D kStripBind[kStripVertices] = {{0, 1}, {0, -1}, {2, 1}, {2, -1},
                                                       {4, 1}, {4, -1}, {6, 1}, {6, -1}};

// A vertex at (x, y) with these (bone, weight) influences, at most four kept.
inline MeshVertex Vertex(float x, float y, std::vector<std::pair<std::int32_t, float>> influences) {
    MeshVertex v{};
    v.x = x;
    v.y = y;
    for (std::size_t k = 0; k < influences.size() && k < 4; ++k) {
        v.boneIndex[k] = influences[k].first;
        v.weight[k] = influences[k].second;
    }
    v.influenceCount = static_cast<std::int32_t>(influences.size());
    return v;
}

class SkinnedMeshFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(skeleton.Init()); }

    void Turn(std::size_t bone, float angle) {
        skeleton.Angle(bone) = angle;
        skeleton.UpdateTransforms();
    }

    Point2D Skinned(const CSkinnedMesh& m, std::size_t i) const {
        return {m.Vertices()[i].skinnedX, m.Vertices()[i].skinnedY};
    }

    void ExpectSkinned(const CSkinnedMesh& m, std::size_t i, Point2D expected, float tolerance) {
        const Point2D p = Skinned(m, i);
        EXPECT_NEAR(p.x, expected.x, tolerance) << "vertex " << i;
        EXPECT_NEAR(p.y, expected.y, tolerance) << "vertex " << i;
    }

    CSkeleton skeleton;
    CSkinnedMesh mesh{skeleton};
};

}  // namespace skm
