/*
 * Counts the memory loads of skinning one vertex, then turns them into a lower bound on cycles.
 */
#include "bench/VertexLoads.h"

#include <algorithm>

namespace skm {

namespace {

constexpr int kBindBytes = 8;
constexpr int kMatrixBytes = 24;

// Rounds up: 24 bytes in 16-byte loads take (24 + 15) / 16 = 2.
int LoadsFor(int bytes, int widestLoad) { return (bytes + widestLoad - 1) / widestLoad; }

}  // namespace

VertexLoads LoadsAVertex(int influences, int widestLoad) {
    const int general = 1 + influences;
    const int vector =
        LoadsFor(kBindBytes, widestLoad) + influences * (1 + LoadsFor(kMatrixBytes, widestLoad));
    return {general, vector};
}

int WidestLoadOfThisBuild() {
#if defined(__AVX512F__)
    return 64;
#elif defined(__AVX__)
    return 32;
#else
    return 16;
#endif
}

double LoadCycles(VertexLoads loads, int vectorPerCycle, int allPerCycle) {
    // Divides as double to keep fractions: 13 loads at 2 a cycle take 6.5.
    return std::max(static_cast<double>(loads.vector) / vectorPerCycle,
                    static_cast<double>(loads.general + loads.vector) / allPerCycle);
}

}  // namespace skm
