/*
 * Tests the automatic bone weights of a mesh as properties that both the heat and the biharmonic
 * method must satisfy, not as stored numbers. Shapes from the shared test header are weighed
 * through a cache keyed by shape name and method, and the tests then check sums, ownership near
 * bones, separation between arms and smoothness. Degenerate and invalid inputs bypass the cache
 * and call ComputeAutoWeights directly. Because the key is the name alone, a test that alters a
 * shape must rename it or avoid the cache.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "tests/viewer/weights/TestShapes.h"
#include "viewer/weights/AutoWeights.h"
#include "viewer/weights/BoneHeat.h"
#include "viewer/weights/MeshNeighbours.h"

namespace skm {
namespace {

using test::WeighedShape;

// Tests loop over both methods, so one added here is held to the same properties; Name would need
// a case for it as well.
constexpr WeightMethod kMethods[] = {WeightMethod::Heat, WeightMethod::Biharmonic};

const char* Name(WeightMethod method) {
    return method == WeightMethod::Heat ? "heat" : "biharmonic";
}

// The vertices nearest the bone (on it, when any is), but for those within
// a cell of another bone.
std::vector<std::size_t> NearestVertices(const WeighedShape& s, std::size_t bone) {
    // Two passes: the first finds the least distance from the bone to any vertex, the second
    // collects the vertices at that distance.
    double least = std::numeric_limits<double>::infinity();
    for (const Point2D& p : s.shape.positions)
        least = std::min(least, SegmentDistance(p, s.bones[bone]));
    std::vector<std::size_t> out;
    for (std::size_t v = 0; v < s.shape.positions.size(); ++v) {
        const Point2D p = s.shape.positions[v];
        // The small allowance lets vertices at the same distance tie in spite of float rounding.
        if (SegmentDistance(p, s.bones[bone]) > least + 1e-4) continue;
        bool nearAnother = false;
        for (std::size_t b = 0; b < s.bones.size(); ++b) {
            // 0.25 is the cell size of the test grids. Vertices near a joint are dropped here,
            // since two bones meet there and neither need own them whole.
            nearAnother = nearAnother || (b != bone && SegmentDistance(p, s.bones[b]) < 0.25);
        }
        if (!nearAnother) out.push_back(v);
    }
    return out;
}

// Each shape weighed once a method, for every test that reads it: the
// biharmonic solve is slow in a Debug build under valgrind.
const VertexWeights& Weigh(const WeighedShape& s, WeightMethod method) {
    // References into a std::map stay valid when more entries are added, so callers may keep the
    // result while other shapes are weighed.
    static std::map<std::pair<std::string, WeightMethod>, VertexWeights> weighed;
    const auto key = std::make_pair(s.name, method);
    auto found = weighed.find(key);
    if (found == weighed.end()) {
        AutoWeightOptions options;
        options.method = method;
        WeightsResult r = ComputeAutoWeights(s.shape, s.bones, options);
        EXPECT_TRUE(r.error.empty()) << r.error;
        // A failed solve is stored as empty weights. The failure is reported once, by the EXPECT
        // above, and later calls for the same key do not solve again.
        found = weighed.emplace(key, r.weights ? *r.weights : VertexWeights{}).first;
    }
    return found->second;
}

TEST(AutoWeightsTest, WeightsArePositiveSumToOneAndAtMostFourAVertex) {
    for (const WeightMethod method : kMethods) {
        for (const WeighedShape& s : test::TestShapes()) {
            SCOPED_TRACE(s.name + " by " + Name(method));
            const VertexWeights& w = Weigh(s, method);
            // Checked first, since the loops below take their bounds from the weights and would
            // pass over an empty result without a check.
            ASSERT_EQ(w.vertices, s.shape.positions.size());
            ASSERT_EQ(w.bones, s.bones.size());
            for (std::size_t v = 0; v < w.vertices; ++v) {
                double sum = 0.0;
                int nonzero = 0;
                for (const float x : w.Vertex(v)) {
                    ASSERT_GE(x, 0.0f) << "vertex " << v;
                    // A weight is either exactly zero or large enough to keep; tiny remainders
                    // must have been removed before the rest were scaled to sum to one.
                    ASSERT_TRUE(x == 0.0f || x >= kLeastWeight) << "vertex " << v;
                    sum += x;
                    nonzero += x > 0.0f;
                }
                ASSERT_NEAR(sum, 1.0, 1e-5) << "vertex " << v;
                ASSERT_LE(nonzero, 4) << "vertex " << v;
            }
        }
    }
}

TEST(AutoWeightsTest, EachBoneTakesWholeTheVerticesNearestItsOwnSegment) {
    for (const WeightMethod method : kMethods) {
        for (const bool offTheGrid : {false, true}) {
            // Taken by value, because the bones and the name are changed below.
            for (WeighedShape s : test::TestShapes()) {
                // Off the grid, no vertex lies on a bone.
                if (offTheGrid) {
                    for (BoneSegment& b : s.bones) {
                        b.head = {b.head.x + 0.07f, b.head.y + 0.11f};
                        b.tail = {b.tail.x + 0.07f, b.tail.y + 0.11f};
                    }
                    // Weigh looks shapes up by name, so without a new one the shifted shape would
                    // get the weights of the unshifted.
                    s.name += " off the grid";
                }
                SCOPED_TRACE(s.name + " by " + Name(method));
                const VertexWeights& w = Weigh(s, method);
                for (std::size_t b = 0; b < s.bones.size(); ++b) {
                    const std::vector<std::size_t> nearest = NearestVertices(s, b);
                    // With no vertex to look at, the loop below would pass without checking
                    // anything.
                    EXPECT_FALSE(nearest.empty()) << "bone " << b;
                    for (const std::size_t v : nearest) {
                        EXPECT_GT(w.At(v, b), 0.999f) << "bone " << b << ", vertex " << v;
                    }
                }
            }
        }
    }
}

TEST(AutoWeightsTest, TheLeftArmTakesNothingFromTheRightArmsBones) {
    const WeighedShape s = test::TwoArms();
    // The arms from their width above the base up: heat from a bone within
    // the base climbs either arm a little way, fading, but none crosses the
    // gap. The test means something only if many of those vertices lie
    // nearer a bone of the other arm than any of their own side's.
    const auto left = [](Point2D p) { return p.x <= 3.0f && p.y >= 5.0f; };
    const auto right = [](Point2D p) { return p.x >= 4.0f && p.y >= 5.0f; };
    int nearerTheOtherArm = 0;
    for (std::size_t v = 0; v < s.shape.positions.size(); ++v) {
        const Point2D p = s.shape.positions[v];
        if (!left(p)) continue;
        double own = std::numeric_limits<double>::infinity();
        // Bone 0 lies in the base and serves both arms, so it counts as the left side's own along
        // with bones 1 and 2.
        for (const std::size_t b : {0, 1, 2}) own = std::min(own, SegmentDistance(p, s.bones[b]));
        for (const std::size_t b : test::kRightArmBones) {
            // Counts pairs of vertex and bone, so a vertex can add two. The one at (3, 5) lies
            // 2.25 from its own arm's bones but 1.25 from the end that bones 3 and 4 share.
            nearerTheOtherArm += SegmentDistance(p, s.bones[b]) < own;
        }
    }
    ASSERT_GT(nearerTheOtherArm, 20);

    for (const WeightMethod method : kMethods) {
        SCOPED_TRACE(Name(method));
        const VertexWeights& w = Weigh(s, method);
        for (std::size_t v = 0; v < w.vertices; ++v) {
            const Point2D p = s.shape.positions[v];
            if (left(p)) {
                for (const std::size_t b : test::kRightArmBones) {
                    // Exactly zero, not merely small: no weight at all may cross the gap. Bone 0
                    // is left out of the check, since its influence may reach into either arm.
                    EXPECT_EQ(w.At(v, b), 0.0f) << "left vertex " << v << ", bone " << b;
                }
            }
            if (right(p)) {
                for (const std::size_t b : test::kLeftArmBones) {
                    EXPECT_EQ(w.At(v, b), 0.0f) << "right vertex " << v << ", bone " << b;
                }
            }
        }
    }
}

// Each vertex wholly its nearest bone's.
VertexWeights NearestBone(const WeighedShape& s) {
    VertexWeights w(s.shape.positions.size(), s.bones.size());
    for (std::size_t v = 0; v < w.vertices; ++v) {
        std::size_t best = 0;
        for (std::size_t b = 1; b < w.bones; ++b) {
            // Strictly nearer, so at equal distances the bone with the lower number keeps the
            // vertex.
            if (SegmentDistance(s.shape.positions[v], s.bones[b]) <
                SegmentDistance(s.shape.positions[v], s.bones[best])) {
                best = b;
            }
        }
        w.At(v, best) = 1.0f;
    }
    return w;
}

TEST(AutoWeightsTest, WeightsChangeSmoothlyFromVertexToVertex) {
    constexpr double kBound = 0.2;
    for (const WeighedShape& s : test::TestShapes()) {
        // What the bound tells apart: weights that jump where the nearest
        // bone changes.
        EXPECT_GT(test::Roughness(s, NearestBone(s)), 1.5 * kBound) << s.name;
        for (const WeightMethod method : kMethods) {
            SCOPED_TRACE(s.name + " by " + Name(method));
            EXPECT_LE(test::Roughness(s, Weigh(s, method)), kBound);
        }
    }
}

TEST(AutoWeightsTest, AVertexOnABoneOutsideTheShapeStillGetsWeights) {
    // One bone lies wholly beyond the shape: the shape sees nothing, and
    // takes its nearest bone.
    WeighedShape s = test::ThinStroke();
    // The stroke reaches only to y = 0.5 and the bone runs along y = 3. Being the one bone left,
    // it must take every vertex whole. The shape keeps its name, so the weights are computed
    // directly and not through Weigh.
    s.bones = {{{0, 3}, {8, 3}}};
    for (const WeightMethod method : kMethods) {
        AutoWeightOptions options;
        options.method = method;
        const WeightsResult r = ComputeAutoWeights(s.shape, s.bones, options);
        ASSERT_TRUE(r.weights) << r.error;
        for (std::size_t v = 0; v < r.weights->vertices; ++v) {
            EXPECT_FLOAT_EQ(r.weights->At(v, 0), 1.0f) << Name(method);
        }
    }
}

TEST(AutoWeightsTest, AMeshOfNoAreaStillGetsWeightsThatSumToOne) {
    // Every triangle flat, two on one line and one of a repeated corner:
    // nothing to factor from the Laplacian, and no crash.
    WeightShape flat;
    // Vertices 3 and 4 share one point, so even the triangle that names both has no area.
    flat.positions = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 0}};
    flat.triangles = {{{0, 1, 2}}, {{1, 2, 3}}, {{3, 4, 4}}};
    const std::vector<BoneSegment> bones = {{{0, 1}, {1, 1}}, {{2, 1}, {3, 1}}};
    for (const WeightMethod method : kMethods) {
        SCOPED_TRACE(Name(method));
        AutoWeightOptions options;
        options.method = method;
        const WeightsResult r = ComputeAutoWeights(flat, bones, options);
        ASSERT_TRUE(r.weights) << r.error;
        for (std::size_t v = 0; v < r.weights->vertices; ++v) {
            EXPECT_NEAR(r.weights->At(v, 0) + r.weights->At(v, 1), 1.0f, 1e-6) << v;
        }
        // With no area to spread over, the ends go to their nearest bone: vertex 0 lies 1 from
        // bone 0 and about 2.24 from bone 1, and vertex 3 is the mirror of it.
        EXPECT_EQ(r.weights->At(0, 0), 1.0f);
        EXPECT_EQ(r.weights->At(3, 1), 1.0f);
    }
}

TEST(AutoWeightsTest, BadInputIsRefusedWithALine) {
    const WeighedShape good = test::ThinStroke();
    // Each case spoils one thing in an otherwise good input, so the message can come from that
    // fault alone.
    struct Case {
        const char* what;
        std::function<void(WeightShape&, std::vector<BoneSegment>&, AutoWeightOptions&)> spoil;
        const char* error;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"no vertices", [](auto& s, auto&, auto&) { s = {}; }, "the mesh has no vertices"},
        {"no triangles", [](auto& s, auto&, auto&) { s.triangles.clear(); },
         "the mesh has no triangles"},
        {"no bones", [](auto&, auto& b, auto&) { b.clear(); },
         "there are no bones to weigh the mesh by"},
        {"five influences", [](auto&, auto&, auto& o) { o.influences = 5; },
         "influences must be 1 to 4, not 5"},
        {"vertex past the end", [](auto& s, auto&, auto&) { s.triangles[3].v[1] = 1000; },
         "triangle 3 names vertex 1000, past the mesh's 99 vertices"},
        {"negative vertex", [](auto& s, auto&, auto&) { s.triangles[0].v[0] = -1; },
         "triangle 0 names vertex -1, past the mesh's 99 vertices"},
        {"vertex not finite", [nan](auto& s, auto&, auto&) { s.positions[7].y = nan; },
         "vertex 7 is not a finite point"},
        {"bone not finite",
         [](auto&, auto& b, auto&) { b[1].tail.x = std::numeric_limits<float>::infinity(); },
         "bone 1 is not a finite segment"},
        {"ring of two",
         [](auto& s, auto&, auto&) {
             // The stroke already has one outline ring, number 0, so the ring added here is number
             // 1.
             s.outline.push_back({{0, 0}, {1, 1}});
         },
         "outline ring 1 has fewer than 3 points"},
        {"too many weights",
         [](auto& s, auto& b, auto&) {
             // One vertex more than two bones allow: 8388609 x 2 = 16777218, two past the limit.
             // The triangles still name valid vertices, so it is the size that is refused.
             s.positions.resize(kMaxWeightPairs / 2 + 1, Point2D{0, 0});
             b.resize(2);
         },
         "8388609 vertices by 2 bones are past the 16777216 weights a mesh may have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh copies for each case, so that one case's damage does not reach the next.
        WeightShape shape = good.shape;
        std::vector<BoneSegment> bones = good.bones;
        AutoWeightOptions options;
        c.spoil(shape, bones, options);
        const WeightsResult r = ComputeAutoWeights(shape, bones, options);
        EXPECT_FALSE(r.weights.has_value());
        // The whole message is compared, so changing its wording or the numbers in it means
        // changing the table too.
        EXPECT_EQ(r.error, c.error);
    }
}

}  // namespace
}  // namespace skm
