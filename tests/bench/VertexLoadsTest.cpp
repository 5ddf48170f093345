#include <gtest/gtest.h>

#include "bench/VertexLoads.h"

namespace skm {
namespace {

TEST(VertexLoadsTest, CountsEachValueWhereItIsUsed) {
    // Counted by hand: general = the count + a bone each; vector = the bind
    // position + each influence's weight and matrix (24 bytes).
    const struct {
        int influences;
        int widest;
        int general;
        int vector;
    } cases[] = {
        {0, 16, 1, 1}, {1, 16, 2, 4}, {2, 16, 3, 7},        {4, 16, 5, 13},
        {4, 32, 5, 9}, {4, 64, 5, 9}, {4, 8, 5, 1 + 4 * 4}, {1, 4, 2, 2 + 1 + 6},
    };
    for (const auto& c : cases) {
        const VertexLoads loads = LoadsAVertex(c.influences, c.widest);
        EXPECT_EQ(loads.general, c.general) << c.influences << " at " << c.widest;
        EXPECT_EQ(loads.vector, c.vector) << c.influences << " at " << c.widest;
    }
}

TEST(VertexLoadsTest, TheBusierPortsBound) {
    // 13 vector loads at 2 a cycle outlast 18 in all at 4 a cycle...
    EXPECT_DOUBLE_EQ(LoadCycles({5, 13}, 2, 4), 6.5);
    // ...but not at 3 a cycle in all, nor with 4 vector ports.
    EXPECT_DOUBLE_EQ(LoadCycles({5, 13}, 2, 2), 9.0);
    EXPECT_DOUBLE_EQ(LoadCycles({5, 13}, 4, 4), 4.5);
    EXPECT_DOUBLE_EQ(LoadCycles({2, 4}, 2, 4), 2.0);
}

TEST(VertexLoadsTest, TheBuildsWidestLoad) {
#if defined(__AVX512F__)
    EXPECT_EQ(WidestLoadOfThisBuild(), 64);
#elif defined(__AVX__)
    EXPECT_EQ(WidestLoadOfThisBuild(), 32);
#else
    EXPECT_EQ(WidestLoadOfThisBuild(), 16);
#endif
}

}  // namespace
}  // namespace skm
