#include <gtest/gtest.h>

#include <algorithm>

#include "tests/viewer/weights/TestShapes.h"
#include "viewer/weights/BiharmonicWeights.h"

namespace skm {
namespace {

// Each bone's solve is the least energy within 0..1: its held vertices as
// held, every other within the bounds, the energy's gradient nil where a
// weight lies strictly between them and pointing outward where one rests on
// a bound. And the bounds matter: without them the same solve dips below 0.
TEST(BiharmonicWeightsTest, EachBoneIsTheLeastEnergyWithinItsBounds) {
    double unboundedLeast = 0.0;
    for (const test::WeighedShape& s : {test::LetterO(), test::TwoIslands(), test::ThinStroke()}) {
        SCOPED_TRACE(s.name);
        const BiharmonicSolution bounded = SolveBiharmonic(s.shape, s.bones);
        ASSERT_TRUE(bounded.error.empty()) << bounded.error;
        const double scale = bounded.energy.coeffs().cwiseAbs().maxCoeff();
        const double tolerance = 1e-7 * scale;
        for (std::size_t b = 0; b < s.bones.size(); ++b) {
            const Eigen::VectorXd w = bounded.weights.col(static_cast<Eigen::Index>(b));
            const Eigen::VectorXd gradient = bounded.energy * w;
            for (Eigen::Index v = 0; v < w.size(); ++v) {
                const std::uint32_t held = bounded.handle[static_cast<std::size_t>(v)];
                if (held != kNotHeld) {
                    ASSERT_EQ(w[v], held == b ? 1.0 : 0.0) << "bone " << b << ", vertex " << v;
                    continue;
                }
                ASSERT_GE(w[v], -1e-9) << "bone " << b << ", vertex " << v;
                ASSERT_LE(w[v], 1.0 + 1e-9) << "bone " << b << ", vertex " << v;
                if (w[v] > 1e-9 && w[v] < 1.0 - 1e-9) {
                    ASSERT_NEAR(gradient[v], 0.0, tolerance) << "bone " << b << ", vertex " << v;
                } else if (w[v] <= 1e-9) {
                    ASSERT_GE(gradient[v], -tolerance) << "bone " << b << ", vertex " << v;
                } else {
                    ASSERT_LE(gradient[v], tolerance) << "bone " << b << ", vertex " << v;
                }
            }
        }
        const BiharmonicSolution unbounded = SolveBiharmonic(s.shape, s.bones, 1);
        ASSERT_TRUE(unbounded.error.empty()) << unbounded.error;
        unboundedLeast = std::min(unboundedLeast, unbounded.weights.minCoeff());
    }
    EXPECT_LT(unboundedLeast, -1e-3);
}

}  // namespace
}  // namespace skm
