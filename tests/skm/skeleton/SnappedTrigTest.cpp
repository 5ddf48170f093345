/*
 * Holds SnappedCosSin, on each path this machine offers, to the bits that come from taking the
 * cosine and sine in double and passing them once through Matrix2D::RoundAndSnap. The
 * parameterised tests run over many angles and run lengths; the plain ones cover refused calls,
 * the order of the path list and the register state the AVX2 path leaves behind. The SnapsClearly
 * tests look at the guard itself: it takes an approximate double and either gives the snapped
 * float or declines. They nudge true results by up to 16 ulps, compare the AVX2 guard with the
 * scalar one and finish with a table of edge cases.
 */
#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

#include "skm/skeleton/Matrix2D.h"
#include "skm/skeleton/SnappedTrig.h"
#include "skm/skeleton/VectorTrig.h"
#include "tests/support/StraightFromTheFormula.h"

using namespace skm;

namespace {

// The reference value. Widening a float to double is exact, so the only roundings are the one in
// std::cos and the one in RoundAndSnap; calling the float overload would add another and could
// change the last bit.
float ScalarCos(float a) { return Matrix2D::RoundAndSnap(std::cos(static_cast<double>(a))); }
float ScalarSin(float a) { return Matrix2D::RoundAndSnap(std::sin(static_cast<double>(a))); }

// Carries no state; the parameter is the path that the tests hand on to SnappedCosSin.
class SnappedTrigPathTest : public ::testing::TestWithParam<TrigPath> {};

TEST_P(SnappedTrigPathTest, GivesTheScalarBitsForEveryKindOfAngle) {
    AwkwardFloats floats(41, /*nonFinite=*/true);
    std::vector<float> angles(200'000);
    for (float& a : angles) a = floats.Angle();
    std::vector<float> cos(angles.size());
    std::vector<float> sin(angles.size());
    // The returned bool is not looked at. A refused call would leave the zeros the vectors start
    // with, and these fail below by the first finite angle at the latest, since its cosine and
    // sine cannot both be zero.
    SnappedCosSin(angles, cos, sin, GetParam());
    for (std::size_t i = 0; i < angles.size(); ++i) {
        // ASSERT rather than EXPECT, so that a broken path reports one angle and not up to
        // 200,000.
        ASSERT_TRUE(SameBits(cos[i], ScalarCos(angles[i])) &&
                    SameBits(sin[i], ScalarSin(angles[i])))
            << "angle " << angles[i] << " (#" << i << "): cos " << cos[i] << " sin " << sin[i];
    }
}

TEST_P(SnappedTrigPathTest, EveryLengthOfRunIsCompleteAndNothingPastItIsWritten) {
    // The short lengths lie around two and four lanes, with the empty run among them. 63 to 65 lie
    // around the 64 values that one mask of the AVX2 guard can describe, and 131 is two such
    // blocks and three over.
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 63u, 64u, 65u, 131u}) {
        std::vector<float> angles(n);
        for (std::size_t i = 0; i < n; ++i) angles[i] = 0.1f * static_cast<float>(i) - 2.0f;
        // One element more than the run, holding a value that no cosine or sine can take, so a
        // write past the end shows.
        std::vector<float> cos(n + 1, 42.0f);
        std::vector<float> sin(n + 1, 42.0f);
        // first(n) keeps the extra element out of the spans, and makes the three sizes equal as
        // the call demands.
        SnappedCosSin(angles, std::span(cos).first(n), std::span(sin).first(n), GetParam());
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_TRUE(SameBits(cos[i], ScalarCos(angles[i]))) << "length " << n << ", #" << i;
            EXPECT_TRUE(SameBits(sin[i], ScalarSin(angles[i]))) << "length " << n << ", #" << i;
        }
        EXPECT_EQ(cos[n], 42.0f) << "length " << n;
        EXPECT_EQ(sin[n], 42.0f) << "length " << n;
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them distinct,
// which binds what TrigPathName returns for an available path.
std::string PathName(const ::testing::TestParamInfo<TrigPath>& info) {
    return TrigPathName(info.param);
}

// The list is read at run time, so a path the machine lacks gets no tests. Begin and end come from
// two separate calls, so both must refer to the same lasting array.
INSTANTIATE_TEST_SUITE_P(EveryPathOnThisMachine, SnappedTrigPathTest,
                         ::testing::ValuesIn(AvailableTrigPaths().begin(),
                                             AvailableTrigPaths().end()),
                         PathName);

#if defined(__x86_64__)
// Which parts of the processor's register state are in use (XGETBV 1), or
// none where it cannot say.
bool RegisterStateInUse(std::uint64_t& inUse) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 0xD must exist before it is asked for. On false inUse stays as the caller set it.
    if (__get_cpuid_max(0, nullptr) < 0xD) return false;
    __cpuid_count(0xD, 1, a, b, c, d);
    // Bit 2 of EAX in subleaf 1 tells whether XGETBV takes 1 in ECX; without it the instruction
    // below would fault.
    if ((a & 4u) == 0) return false;
    std::uint32_t low = 0, high = 0;
    // The register state is an input the compiler cannot see. Without volatile it could reuse the
    // result of an earlier call.
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    inUse = (std::uint64_t{high} << 32) | low;
    return true;
}

// The AVX2 path leaves the upper halves of the registers clean, whatever
// glibc's vector functions leave: the SSE code after it, all the rest of
// the program, would otherwise run several times slower.
TEST(SnappedTrigTest, TheAvx2PathLeavesTheUpperHalvesOfTheRegistersClean) {
    const auto paths = AvailableTrigPaths();
    if (std::find(paths.begin(), paths.end(), TrigPath::Avx2) == paths.end()) {
        GTEST_SKIP() << "no AVX2 here";
    }
    std::uint64_t inUse = 0;
    // Tried once before the real calls, so that a processor without the query skips the test and a
    // failure further down is a true one.
    if (!RegisterStateInUse(inUse)) GTEST_SKIP() << "XGETBV 1 says nothing here";
    constexpr std::uint64_t kUpperHalves = 1u << 2;  // the AVX state: ymm0-15's upper halves
    std::vector<float> angles(7);
    for (std::size_t i = 0; i < angles.size(); ++i) angles[i] = 0.3f * static_cast<float>(i);
    std::vector<float> cos(angles.size());
    std::vector<float> sin(angles.size());
    // Whole fours, and fours with a padded rest.
    for (const std::size_t n : {4u, 7u}) {
        SnappedCosSin(std::span(angles).first(n), std::span(cos).first(n), std::span(sin).first(n),
                      TrigPath::Avx2);
        // Read straight after the call, before other code gets to use the registers. A clear bit
        // means the upper halves are back in their initial state, all zero.
        ASSERT_TRUE(RegisterStateInUse(inUse));
        EXPECT_EQ(inUse & kUpperHalves, 0u) << "after " << n << " angles";
    }
}
#endif

// Spans of sizes apart, and a path this build or machine cannot take, are
// refused in every build: false, and nothing written into the outputs nor
// past them (each is the front of a longer buffer of markers).
TEST(SnappedTrigTest, RefusesSpansOfSizesApartAndAPathNotAvailable) {
    // Outside -1 to 1 and exact in a float, so any result written over it is noticed.
    constexpr float kMarker = -7.25f;
    const std::vector<float> angles(40, 0.5f);
    struct Sizes {
        std::size_t angles;
        std::size_t cos;
        std::size_t sin;
    };
    // One output a single element short, both empty, both longer than the angles, and no angles
    // with room for one result: even that last call must be refused, not pass as an empty run.
    const Sizes wrong[] = {{40, 39, 40}, {40, 40, 39}, {40, 0, 0}, {20, 40, 40}, {0, 1, 1}};
    const auto marked = [&](const std::vector<float>& v) {
        return std::all_of(v.begin(), v.end(), [&](float x) { return x == kMarker; });
    };
    for (const TrigPath path : AvailableTrigPaths()) {
        for (const Sizes& n : wrong) {
            SCOPED_TRACE(testing::Message()
                         << TrigPathName(path) << " " << n.angles << " " << n.cos << " " << n.sin);
            // The longest span is 40, so at least 24 markers lie past it.
            std::vector<float> cos(64, kMarker);
            std::vector<float> sin(64, kMarker);
            EXPECT_FALSE(SnappedCosSin(std::span(angles).first(n.angles),
                                       std::span(cos).first(n.cos), std::span(sin).first(n.sin),
                                       path));
            EXPECT_TRUE(marked(cos));
            EXPECT_TRUE(marked(sin));
        }
    }
    const std::span<const TrigPath> available = AvailableTrigPaths();
    // Scalar is left out because it is available everywhere. The cast value also goes through
    // TrigPathName, which must cope with it.
    for (const TrigPath path : {TrigPath::Sse2, TrigPath::Avx2, static_cast<TrigPath>(7)}) {
        if (std::find(available.begin(), available.end(), path) != available.end()) continue;
        SCOPED_TRACE(TrigPathName(path));
        std::vector<float> cos(40, kMarker);
        std::vector<float> sin(40, kMarker);
        // The sizes agree here, so the path is the only ground for refusal.
        EXPECT_FALSE(SnappedCosSin(angles, cos, sin, path));
        EXPECT_TRUE(marked(cos));
        EXPECT_TRUE(marked(sin));
    }
}

TEST(SnappedTrigTest, ScalarIsAlwaysAvailableAndTheFastestComesLast) {
    // ASSERT, because front() and back() on an empty span are undefined.
    ASSERT_FALSE(AvailableTrigPaths().empty());
    EXPECT_EQ(AvailableTrigPaths().front(), TrigPath::Scalar);
    EXPECT_EQ(FastestTrigPath(), AvailableTrigPaths().back());
#if SKM_HAVE_VECTOR_TRIG
    EXPECT_GE(AvailableTrigPaths().size(), 2u) << "libmvec's two-lane functions run on any x86-64";
#else
    EXPECT_EQ(AvailableTrigPaths().size(), 1u)
        << "a build without libmvec has the scalar path alone";
#endif
}

// A result a few ulps away from the true one, as a vector function may give:
// whenever the guard accepts it, it must give what the exact one does.
TEST(SnapsClearlyTest, NeverAcceptsAResultThatSnapsOtherwiseWithinSixteenUlps) {
    AwkwardFloats floats(43);
    std::size_t accepted = 0;
    // 20,000 angles, two functions and 33 neighbours make 1,320,000 tries, so the share asked for
    // at the end leaves room for about 1,320 declined ones.
    std::size_t tried = 0;
    for (int i = 0; i < 20'000; ++i) {
        const float angle = floats.Angle();
        for (const double exact :
             {std::cos(static_cast<double>(angle)), std::sin(static_cast<double>(angle))}) {
            const float expected = Matrix2D::RoundAndSnap(exact);
            double nudged = exact;
            // Sixteen steps down first, then the loop climbs through 33 values; k is the distance
            // from the exact result and 0 the result itself.
            for (int k = 0; k < 16; ++k) nudged = std::nextafter(nudged, -INFINITY);
            for (int k = -16; k <= 16; ++k, nudged = std::nextafter(nudged, INFINITY)) {
                float snapped = 0.0f;
                ++tried;
                // Declining is allowed at any point; only an accepted value can be wrong.
                if (!SnapsClearly(nudged, snapped)) continue;
                ++accepted;
                ASSERT_TRUE(SameBits(snapped, expected))
                    << "angle " << angle << ", " << k << " ulps from " << exact;
            }
        }
    }
    // The guard is not a disguised scalar path: nearly every result passes.
    EXPECT_GT(static_cast<double>(accepted), 0.999 * static_cast<double>(tried));
}

#if SKM_HAVE_VECTOR_TRIG
// The AVX2 form of the guard decides exactly as the scalar one, lane for
// lane, on results nudged around the true ones and on the awkward cases.
TEST(SnapsClearlyTest, TheAvx2GuardDecidesAsTheScalarOne) {
    if (FastestTrigPath() != TrigPath::Avx2) GTEST_SKIP() << "this machine has no AVX2";
    AwkwardFloats floats(47, /*nonFinite=*/true);
    std::vector<double> values = {0.0, -0.0, 1.0 + 0x1p-24, 1e-300, -2e-4, 0.5, INFINITY, NAN};
    // Fills up to 25,600 values, which is 400 whole blocks of 64.
    while (values.size() < 64 * 400) {
        double v = std::cos(static_cast<double>(floats.Angle()));
        // The remainder 0 to 32 becomes -16 to 16: 20 gives four steps up, 0 gives sixteen down.
        const int nudge = static_cast<int>(floats.Engine()() % 33) - 16;
        for (int k = 0; k < std::abs(nudge); ++k)
            v = std::nextafter(v, nudge > 0 ? INFINITY : -INFINITY);
        values.push_back(v);
    }
    for (std::size_t start = 0; start < values.size(); start += 64) {
        const std::size_t n = std::min<std::size_t>(64, values.size() - start);
        float vector[64];
        // One bit for each value, hence at most 64 a call. A set bit k means undecided, the
        // opposite sense of what SnapsClearly returns, and vector[k] is then not read.
        const std::uint64_t undecided = SnapsClearlyAvx2(values.data() + start, n, vector);
        for (std::size_t k = 0; k < n; ++k) {
            float scalar = 0.0f;
            const bool decided = SnapsClearly(values[start + k], scalar);
            ASSERT_EQ(decided, ((undecided >> k) & 1) == 0) << "value " << values[start + k];
            if (decided) {
                ASSERT_TRUE(SameBits(vector[k], scalar)) << "value " << values[start + k];
            }
        }
    }
}
#endif

TEST(SnapsClearlyTest, DeclinesMidpointsTheSnapsEdgeAndNonFiniteValues) {
    const double halfUlpAboveOne = 1.0 + 0x1p-24;  // exactly between 1 and the next float
    // The point between the largest float that snaps to 0 and the next one.
    float kept = 0.0009f;
    while (Matrix2D::RoundAndSnap(kept) == 0.0f) kept = std::nextafter(kept, 1.0f);
    // The loop stops at the first float that is not snapped to 0, so its neighbour towards 0 still
    // is, provided 0.0009 itself snaps. Half the sum of two neighbouring floats is exact in
    // double.
    const double snapEdge =
        (static_cast<double>(kept) + static_cast<double>(std::nextafter(kept, 0.0f))) / 2;
    // In the declined rows snapped is a filler and is not compared. The row just below the
    // midpoint shows that the guard keeps a margin: an approximate value there may stand for a
    // true one on the other side.
    const struct {
        const char* what;
        double value;
        bool accepted;
        float snapped;
    } cases[] = {
        {"a value a float holds", 0.5, true, 0.5f},
        {"a negative one", -0.25, true, -0.25f},
        {"a value just off a float", 0.1, true, 0.1f},
        {"the midpoint above 1", halfUlpAboveOne, false, 0.0f},
        {"just below that midpoint", std::nextafter(halfUlpAboveOne, 0.0), false, 0.0f},
        {"zero", 0.0, true, 0.0f},
        {"minus zero, which snaps to +0", -0.0, true, 0.0f},
        {"a tiny negative value, which snaps to +0", -1e-300, true, 0.0f},
        {"well inside the snap", -2e-4, true, 0.0f},
        {"the edge of the snap", snapEdge, false, 0.0f},
        {"infinity", INFINITY, false, 0.0f},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), false, 0.0f},
    };
    for (const auto& c : cases) {
        // A value none of the rows gives, so a declined call that touches its output is caught.
        float snapped = 7.0f;
        EXPECT_EQ(SnapsClearly(c.value, snapped), c.accepted) << c.what;
        EXPECT_TRUE(SameBits(snapped, c.accepted ? c.snapped : 7.0f)) << c.what << ": " << snapped;
    }
}

}  // namespace
