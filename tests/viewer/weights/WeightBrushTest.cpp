/*
 * Tests brush strokes on vertex weights, using a small square mesh whose starting weights are
 * simple enough to work out each result by hand. A stroke is a list of dabs applied in order, each
 * to the result of the one before, and it returns new weights or an error. The tests check the
 * painted bone, where its gain comes from or its loss goes, and that sums and the limit of four
 * influences hold. Strokes expected to fail call ApplyStroke directly, because the canvas's own
 * helper records an error as a test failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tests/viewer/weights/TestShapes.h"
#include "viewer/weights/WeightBrush.h"

namespace skm {
namespace {

// A 2 x 2 square of 8 x 8 cells, every vertex half bone 0 and half bone 1,
// and the corner (0, 0) bone 2 alone.
struct Canvas {
    // Members are initialised in the order they are declared, and the neighbours and weights are
    // built from the shape, so it must stay first.
    WeightShape shape = test::GridShape(8, 8, 0.25f, [](float, float) { return true; });
    MeshNeighbours neighbours = FindNeighbours(shape.positions.size(), shape.triangles);
    // One lock a bone; the count must match the six bones of the weights or the stroke is refused.
    std::vector<bool> locked = std::vector<bool>(6, false);
    VertexWeights weights{shape.positions.size(), 6};
    Canvas() {
        for (std::size_t v = 0; v < weights.vertices; ++v) {
            weights.At(v, 0) = 0.5f;
            weights.At(v, 1) = 0.5f;
        }
        const std::size_t corner = Nearest({0, 0});
        // The corner was set to half and half by the loop above, so both are cleared to keep its
        // sum at one.
        weights.At(corner, 0) = weights.At(corner, 1) = 0.0f;
        weights.At(corner, 2) = 1.0f;
    }
    BrushMesh Mesh() const { return {shape.positions, neighbours, locked}; }
    // Scans every vertex; at equal distances the lowest index wins. Points the tests ask for, such
    // as (1, 1), are grid vertices, so the match is exact.
    std::size_t Nearest(Point2D p) const {
        std::size_t best = 0;
        for (std::size_t v = 1; v < shape.positions.size(); ++v) {
            if (Distance(v, p) < Distance(best, p)) best = v;
        }
        return best;
    }
    double Distance(std::size_t v, Point2D p) const {
        return std::hypot(shape.positions[v].x - p.x, shape.positions[v].y - p.y);
    }
    VertexWeights Stroke(std::initializer_list<BrushDab> dabs) const {
        const WeightsResult r = ApplyStroke(weights, Mesh(), std::span<const BrushDab>(dabs));
        EXPECT_TRUE(r.error.empty()) << r.error;
        // After an error the caller gets an empty table and the failure is already recorded.
        return r.weights ? *r.weights : VertexWeights{};
    }
};

void ExpectEachSumsToOne(const VertexWeights& w) {
    for (std::size_t v = 0; v < w.vertices; ++v) {
        double sum = 0.0;
        int nonzero = 0;
        for (const float x : w.Vertex(v)) {
            EXPECT_GE(x, 0.0f);
            sum += x;
            nonzero += x > 0.0f;
        }
        EXPECT_NEAR(sum, 1.0, 1e-6) << "vertex " << v;
        EXPECT_LE(nonzero, 4) << "vertex " << v;
    }
}

TEST(WeightBrushTest, EveryModeChangesTheBoneWithinTheRadiusAloneAndKeepsTheSums) {
    const Canvas c;
    const Point2D centre{1, 1};
    const std::size_t middle = c.Nearest(centre);
    struct Case {
        BrushMode mode;
        float strength, value;
        float atCentre;  // bone 0's weight at the centre after the dab
    };
    // Replace moves the weight toward the value by the strength: from 0.5 toward 0.9 at strength
    // 0.5 gives 0.7. Adding 1.0 to 0.5 stops at 1.
    const Case cases[] = {
        {BrushMode::Add, 0.25f, 0, 0.75f},      {BrushMode::Subtract, 0.25f, 0, 0.25f},
        {BrushMode::Replace, 1.0f, 0.9f, 0.9f}, {BrushMode::Replace, 0.5f, 0.9f, 0.7f},
        {BrushMode::Add, 1.0f, 0, 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.mode));
        const VertexWeights w = c.Stroke({{k.mode, 0, centre, 0.6f, k.strength, k.value}});
        ExpectEachSumsToOne(w);
        EXPECT_NEAR(w.At(middle, 0), k.atCentre, 1e-6);
        // Bone 1 is the one other bone with weight here, so it gives or takes the whole
        // difference.
        EXPECT_NEAR(w.At(middle, 1), 1.0f - k.atCentre, 1e-6);
        int changed = 0;
        for (std::size_t v = 0; v < w.vertices; ++v) {
            // From the radius outward nothing may change by even a bit, so the comparison is
            // exact. The corner, 1.41 away, is out of reach, which is why each vertex inside
            // starts from 0.5.
            if (c.Distance(v, centre) >= 0.6) {
                for (std::size_t b = 0; b < w.bones; ++b) {
                    ASSERT_EQ(w.At(v, b), c.weights.At(v, b)) << "vertex " << v;
                }
            } else {
                changed += w.At(v, 0) != c.weights.At(v, 0);
                // The falloff: less away from the centre.
                EXPECT_LE(std::abs(w.At(v, 0) - 0.5f), std::abs(k.atCentre - 0.5f) + 1e-6);
            }
        }
        // 21 vertices lie within 0.6 of the centre on a grid of 0.25. More than 9 changed means
        // the dab reached beyond the centre and its eight surrounding vertices.
        EXPECT_GT(changed, 9);
    }
}

TEST(WeightBrushTest, LockedBonesKeepTheirWeightAndCannotBePainted) {
    Canvas c;
    // Bone 1 keeps its half everywhere, which leaves bone 0 no room to grow even at full strength.
    c.locked[1] = true;
    const VertexWeights w = c.Stroke({{BrushMode::Add, 0, {1, 1}, 0.6f, 1.0f, 0}});
    for (std::size_t v = 0; v < w.vertices; ++v) EXPECT_EQ(w.At(v, 1), c.weights.At(v, 1));
    // Bone 0 has only what bone 1 leaves.
    EXPECT_EQ(w.At(c.Nearest({1, 1}), 0), 0.5f);
    // With bone 0 locked instead, painting bone 2 takes from bone 1 alone.
    c.locked = {true, false, false, false, false, false};
    // The 0.3 bone 2 gains can come from bone 1 alone, which falls from 0.5 to 0.2 while bone 0
    // stays at 0.5.
    const VertexWeights x = c.Stroke({{BrushMode::Add, 2, {1, 1}, 0.6f, 0.3f, 0}});
    const std::size_t m = c.Nearest({1, 1});
    EXPECT_EQ(x.At(m, 0), 0.5f);
    EXPECT_NEAR(x.At(m, 2), 0.3f, 1e-6);
    EXPECT_NEAR(x.At(m, 1), 0.2f, 1e-6);
    ExpectEachSumsToOne(x);

    // Bone 0 is still locked from the step above, and painting a locked bone is an error, not a
    // stroke without effect.
    const WeightsResult refused =
        ApplyStroke(c.weights, c.Mesh(), std::vector<BrushDab>{{BrushMode::Add, 0, {1, 1}}});
    EXPECT_FALSE(refused.weights);
    EXPECT_EQ(refused.error, "bone 0 is locked");
}

TEST(WeightBrushTest, AVertexNeverLosesItsLastWeight) {
    const Canvas c;
    // The corner is bone 2's alone: subtracting it leaves it bone 2's.
    const VertexWeights w = c.Stroke({{BrushMode::Subtract, 2, {0, 0}, 0.1f, 1.0f, 0}});
    EXPECT_EQ(w.At(c.Nearest({0, 0}), 2), 1.0f);
}

TEST(WeightBrushTest, AFifthBonePaintedDropsTheWeakest) {
    Canvas c;
    const std::size_t m = c.Nearest({1, 1});
    // Weights rise with the bone number, from 0.1 for bone 0 to 0.25 for bone 3, so bone 0 is the
    // weakest of the four.
    for (std::size_t b = 0; b < 4; ++b) c.weights.At(m, b) = 0.1f + 0.05f * float(b);
    c.weights.At(m, 4) = 0.0f;
    // Bone 5 would be a fifth influence where four is the most, so one has to go. The tiny radius
    // touches this vertex alone.
    const VertexWeights w = c.Stroke({{BrushMode::Add, 5, {1, 1}, 0.01f, 0.2f, 0}});
    EXPECT_EQ(w.At(m, 0), 0.0f);  // the weakest
    EXPECT_NEAR(w.At(m, 5), 0.2f, 1e-6);
    ExpectEachSumsToOne(w);
}

TEST(WeightBrushTest, SmoothingPullsAVertexTowardItsNeighbours) {
    Canvas c;
    const std::size_t m = c.Nearest({1, 1});
    // Makes a spike: this vertex is wholly bone 0's while its neighbours are half and half.
    c.weights.At(m, 0) = 1.0f;
    c.weights.At(m, 1) = 0.0f;
    // The radius covers the spike but none of its neighbours, so they stay at 0.5 and the target
    // does not move.
    const VertexWeights half = c.Stroke({{BrushMode::Smooth, 0, {1, 1}, 0.1f, 0.5f, 0}});
    EXPECT_NEAR(half.At(m, 0), 0.75f, 1e-6);  // halfway to the neighbours' 0.5
    EXPECT_NEAR(half.At(m, 1), 0.25f, 1e-6);
    // Dab after dab, each on the last: the spike settles.
    std::vector<BrushDab> dabs(12, {BrushMode::Smooth, 0, {1, 1}, 0.1f, 0.5f, 0});
    const WeightsResult r = ApplyStroke(c.weights, c.Mesh(), dabs);
    ASSERT_TRUE(r.weights);
    EXPECT_NEAR(r.weights->At(m, 0), 0.5f, 1e-3);
    // The weights in are never changed.
    EXPECT_EQ(c.weights.At(m, 0), 1.0f);
}

TEST(WeightBrushTest, BadDabsAreRefusedWithALine) {
    const Canvas c;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        BrushDab dab;
        const char* error;
    };
    // Bones count from 0, so 6 is the first number past the end. NaN needs cases of its own
    // because it compares false with every bound, so a check written as "below 0 or above 1" would
    // let it through.
    const Case cases[] = {
        {{BrushMode::Add, 6, {1, 1}, 1, 0.5f, 1}, "the brush paints bone 6, past the 6 bones"},
        {{BrushMode::Add, 0, {nan, 1}, 1, 0.5f, 1}, "the brush's centre is not a finite point"},
        {{BrushMode::Add, 0, {1, 1}, 0, 0.5f, 1}, "the brush's radius must be above 0, not 0"},
        {{BrushMode::Add, 0, {1, 1}, -2, 0.5f, 1}, "the brush's radius must be above 0, not -2"},
        {{BrushMode::Add, 0, {1, 1}, 1, 1.5f, 1}, "the brush's strength must be 0 to 1, not 1.5"},
        {{BrushMode::Add, 0, {1, 1}, 1, nan, 1}, "the brush's strength must be 0 to 1, not nan"},
        {{BrushMode::Replace, 0, {1, 1}, 1, 0.5f, -0.5f},
         "the brush's weight must be 0 to 1, not -0.5"},
    };
    for (const Case& k : cases) {
        // A good dab first: the stroke is refused whole.
        const std::vector<BrushDab> dabs = {{BrushMode::Add, 0, {1, 1}, 1, 0.5f, 1}, k.dab};
        const WeightsResult r = ApplyStroke(c.weights, c.Mesh(), dabs);
        // No weights come back at all, not even those the good first dab would have made.
        EXPECT_FALSE(r.weights);
        EXPECT_EQ(r.error, k.error);
    }
    // Two locks for six bones: a mismatch is reported with both counts.
    const std::vector<bool> fewLocks(2, false);
    const WeightsResult r = ApplyStroke(c.weights, {c.shape.positions, c.neighbours, fewLocks},
                                        std::vector<BrushDab>{{}});
    EXPECT_EQ(r.error, "the brush has 2 locks where the weights have 6 bones");
}

}  // namespace
}  // namespace skm
