#include "skm/skeleton/SnappedTrig.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "skm/skeleton/Matrix2D.h"
#include "skm/skeleton/VectorTrig.h"

namespace skm {

namespace {

constexpr double kMargin = 0x1p-40;

#if SKM_HAVE_VECTOR_TRIG
// Vector results for one block of angles at a time, on the stack; a block's
// undecided lanes fit one 64-bit mask.
constexpr std::size_t kBlock = 64;

// What the vector paths fall back on for a lane they leave undecided.
float ScalarCos(float angle) {
    return Matrix2D::RoundAndSnap(std::cos(static_cast<double>(angle)));
}
float ScalarSin(float angle) {
    return Matrix2D::RoundAndSnap(std::sin(static_cast<double>(angle)));
}
#endif

std::span<const TrigPath> DetectPaths() {
#if SKM_HAVE_VECTOR_TRIG
    static constexpr std::array<TrigPath, 3> kAll = {TrigPath::Scalar, TrigPath::Sse2,
                                                     TrigPath::Avx2};
    return __builtin_cpu_supports("avx2") ? std::span<const TrigPath>(kAll)
                                          : std::span<const TrigPath>(kAll).first(2);
#else
    static constexpr std::array<TrigPath, 1> kScalar = {TrigPath::Scalar};
    return kScalar;
#endif
}

}  // namespace

std::span<const TrigPath> AvailableTrigPaths() {
    static const std::span<const TrigPath> paths = DetectPaths();
    return paths;
}

TrigPath FastestTrigPath() { return AvailableTrigPaths().back(); }

const char* TrigPathName(TrigPath path) {
    switch (path) {
        case TrigPath::Scalar:
            return "scalar";
        case TrigPath::Sse2:
            return "sse2";
        case TrigPath::Avx2:
            return "avx2";
    }
    return "unknown";
}

bool SnapsClearly(double approx, float& snapped) {
    if (!std::isfinite(approx)) return false;
    const double reach = std::fabs(approx) * kMargin;
    const float low = Matrix2D::RoundAndSnap(approx - reach);
    const float high = Matrix2D::RoundAndSnap(approx + reach);
    // Rounding and snapping never decrease as the double grows, and never
    // give -0: if both ends of the interval give the same float, so does
    // every double inside it, the scalar function's result included.
    if (std::bit_cast<std::uint32_t>(low) != std::bit_cast<std::uint32_t>(high)) return false;
    snapped = low;
    return true;
}

bool SnappedCosSin(std::span<const float> angles, std::span<float> cos, std::span<float> sin,
                   TrigPath path) {
    const std::span<const TrigPath> paths = AvailableTrigPaths();
    if (cos.size() != angles.size() || sin.size() != angles.size() ||
        std::find(paths.begin(), paths.end(), path) == paths.end()) {
        return false;
    }
    if (path == TrigPath::Scalar) {
        for (std::size_t i = 0; i < angles.size(); ++i) {
            // Both of one argument, side by side: the compiler makes them one
            // sincos call.
            const auto angle = static_cast<double>(angles[i]);
            cos[i] = Matrix2D::RoundAndSnap(std::cos(angle));
            sin[i] = Matrix2D::RoundAndSnap(std::sin(angle));
        }
        return true;
    }
#if SKM_HAVE_VECTOR_TRIG
    for (std::size_t start = 0; start < angles.size(); start += kBlock) {
        const std::size_t n = std::min(kBlock, angles.size() - start);
        const float* block = angles.data() + start;
        float* c = cos.data() + start;
        float* s = sin.data() + start;
        if (path == TrigPath::Avx2) {
            std::uint64_t undecidedCos;
            std::uint64_t undecidedSin;
            SnappedCosSinAvx2(block, n, c, s, undecidedCos, undecidedSin);
            for (; undecidedCos != 0; undecidedCos &= undecidedCos - 1) {
                const int k = std::countr_zero(undecidedCos);
                c[k] = ScalarCos(block[k]);
            }
            for (; undecidedSin != 0; undecidedSin &= undecidedSin - 1) {
                const int k = std::countr_zero(undecidedSin);
                s[k] = ScalarSin(block[k]);
            }
            continue;
        }
        std::array<double, kBlock> approxCos;
        std::array<double, kBlock> approxSin;
        VectorCosSinSse2(block, n, approxCos.data(), approxSin.data());
        for (std::size_t k = 0; k < n; ++k) {
            if (!SnapsClearly(approxCos[k], c[k])) c[k] = ScalarCos(block[k]);
            if (!SnapsClearly(approxSin[k], s[k])) s[k] = ScalarSin(block[k]);
        }
    }
    return true;
#else
    // No vector path in this build: AvailableTrigPaths offers none.
    return SnappedCosSin(angles, cos, sin, TrigPath::Scalar);
#endif
}

}  // namespace skm
