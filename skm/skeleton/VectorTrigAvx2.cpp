#include <immintrin.h>

#include <cstdint>

#include "skm/skeleton/SnapClearlyAvx2.h"
#include "skm/skeleton/VectorTrig.h"

namespace skm {

// glibc's four-lane double cosine and sine, for AVX2 machines.
extern "C" __m256d _ZGVdN4v_cos(__m256d);
extern "C" __m256d _ZGVdN4v_sin(__m256d);

void SnappedCosSinAvx2(const float* angles, std::size_t n, float* cos, float* sin,
                       std::uint64_t& undecidedCos, std::uint64_t& undecidedSin) {
    undecidedCos = 0;
    undecidedSin = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(angles + i));
        undecidedCos |= static_cast<std::uint64_t>(SnapClearlyAvx2(_ZGVdN4v_cos(a), cos + i)) << i;
        undecidedSin |= static_cast<std::uint64_t>(SnapClearlyAvx2(_ZGVdN4v_sin(a), sin + i)) << i;
    }
    // The upper halves of the registers cleared on the way out, which g++
    // leaves dirty after glibc's vector functions: SSE code run after them
    // (all the rest of the program) would take several times as long.
    if (i == n) {
        _mm256_zeroupper();
        return;
    }
    // The last one to three angles, through a padded copy.
    float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const std::size_t count = n - i;
    for (std::size_t k = 0; k < count; ++k) lanes[k] = angles[i + k];
    const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(lanes));
    float c[4];
    float s[4];
    const unsigned used = (1u << count) - 1;
    undecidedCos |= static_cast<std::uint64_t>(SnapClearlyAvx2(_ZGVdN4v_cos(a), c) & used) << i;
    undecidedSin |= static_cast<std::uint64_t>(SnapClearlyAvx2(_ZGVdN4v_sin(a), s) & used) << i;
    for (std::size_t k = 0; k < count; ++k) {
        cos[i + k] = c[k];
        sin[i + k] = s[k];
    }
    _mm256_zeroupper();
}

std::uint64_t SnapsClearlyAvx2(const double* approx, std::size_t n, float* snapped) {
    std::uint64_t undecided = 0;
    for (std::size_t i = 0; i < n; i += 4) {
        double lanes[4] = {0.0, 0.0, 0.0, 0.0};
        const std::size_t count = n - i < 4 ? n - i : 4;
        for (std::size_t k = 0; k < count; ++k) lanes[k] = approx[i + k];
        float out[4];
        const unsigned bad = SnapClearlyAvx2(_mm256_loadu_pd(lanes), out);
        for (std::size_t k = 0; k < count; ++k) snapped[i + k] = out[k];
        undecided |= static_cast<std::uint64_t>(bad & ((1u << count) - 1)) << i;
    }
    _mm256_zeroupper();
    return undecided;
}

}  // namespace skm
