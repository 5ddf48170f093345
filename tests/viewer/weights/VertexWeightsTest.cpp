/*
 * Tests the weight table by itself: cutting a vertex's weights down to its strongest few, and
 * carrying the table through mesh vertices and back without loss.
 */
#include <gtest/gtest.h>

#include <vector>

#include "viewer/weights/VertexWeights.h"

namespace skm {
namespace {

TEST(VertexWeightsTest, KeepStrongestKeepsTheLargestAndScalesThemToOne) {
    struct Case {
        std::vector<float> in;
        std::size_t count;
        std::vector<float> out;
    };
    // In the first case 0.05 is the weakest of five and goes, and the rest are divided by the 0.95
    // left. Among equals the earlier stay. All zeros stay zeros, as there is no sum to divide by.
    const Case cases[] = {
        {{0.1f, 0.4f, 0.2f, 0.05f, 0.25f},
         4,
         {0.1f / 0.95f, 0.4f / 0.95f, 0.2f / 0.95f, 0, 0.25f / 0.95f}},
        {{0.5f, 0.5f, 0.5f}, 2, {0.5f, 0.5f, 0}},
        {{0, 0, 3.0f}, 4, {0, 0, 1}},
        {{0.999f, 0.001f}, 4, {1, 0}},  // under kLeastWeight
        {{0, 0}, 4, {0, 0}},
        {{0.2f, 0.8f}, 1, {0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<float> v = c.in;
        KeepStrongest(v, c.count);
        ASSERT_EQ(v.size(), c.out.size());
        for (std::size_t i = 0; i < v.size(); ++i) EXPECT_FLOAT_EQ(v[i], c.out[i]) << i;
    }
}

TEST(VertexWeightsTest, InfluencesWrittenAndReadBackGiveTheWeights) {
    VertexWeights w(3, 6);
    w.At(0, 5) = 1.0f;
    w.At(1, 0) = 0.25f;
    w.At(1, 3) = 0.75f;
    w.At(2, 1) = 0.1f;
    w.At(2, 2) = 0.2f;
    w.At(2, 4) = 0.3f;
    w.At(2, 5) = 0.4f;
    // Every influence field starts as 9, so a slot or count that was not overwritten shows up.
    std::vector<MeshVertex> vertices(3, MeshVertex{1, 2, 3, 4, {9, 9, 9, 9}, {9, 9, 9, 9}, 9});
    WriteInfluences(w, vertices);
    EXPECT_EQ(vertices[0].influenceCount, 1);
    EXPECT_EQ(vertices[0].boneIndex[0], 5);
    EXPECT_EQ(vertices[1].influenceCount, 2);
    EXPECT_EQ(vertices[1].boneIndex[0], 3);  // strongest first
    EXPECT_EQ(vertices[2].influenceCount, 4);
    EXPECT_EQ(vertices[2].boneIndex[0], 5);
    EXPECT_EQ(vertices[2].boneIndex[3], 1);
    EXPECT_EQ(vertices[2].x, 1.0f);  // positions untouched
    // Compared exactly: the weights pass through the vertices unrounded, though stored there in
    // order of strength.
    const VertexWeights back = ReadInfluences(vertices, 6);
    EXPECT_EQ(back.values, w.values);
}

}  // namespace
}  // namespace skm
