#include <immintrin.h>

#include <cstdint>

#include "skm/skeleton/VectorTrig.h"

namespace skm {

// glibc's four-lane double cosine and sine, for AVX2 machines.
extern "C" __m256d _ZGVdN4v_cos(__m256d);
extern "C" __m256d _ZGVdN4v_sin(__m256d);

namespace {

// The four 64-bit lanes of a comparison's mask as four 32-bit lanes.
__m128i Narrow(__m256d mask) {
    const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(mask), even));
}

// Matrix2D::RoundAndSnap on four lanes: rounded to float, and +0 where the
// float's square (a float product, compared in double) is below 1e-6.
__m128 RoundAndSnap(__m256d value) {
    const __m128 rounded = _mm256_cvtpd_ps(value);
    const __m256d square = _mm256_cvtps_pd(_mm_mul_ps(rounded, rounded));
    const __m256d tiny = _mm256_cmp_pd(square, _mm256_set1_pd(1e-6), _CMP_LT_OQ);
    return _mm_andnot_ps(_mm_castsi128_ps(Narrow(tiny)), rounded);
}

// SnapsClearly on four lanes: the snapped floats, and a 4-bit mask of the
// lanes it could not decide.
unsigned SnapClearly(__m256d approx, float* out) {
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), approx);
    const __m256d reach = _mm256_mul_pd(magnitude, _mm256_set1_pd(0x1p-40));
    const __m128 low = RoundAndSnap(_mm256_sub_pd(approx, reach));
    const __m128 high = RoundAndSnap(_mm256_add_pd(approx, reach));
    const __m256d finite = _mm256_cmp_pd(magnitude, _mm256_set1_pd(__builtin_inf()), _CMP_LT_OQ);
    const __m128i same = _mm_and_si128(
        _mm_cmpeq_epi32(_mm_castps_si128(low), _mm_castps_si128(high)), Narrow(finite));
    _mm_storeu_ps(out, low);
    return ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(same))) & 0xFu;
}

}  // namespace

void SnappedCosSinAvx2(const float* angles, std::size_t n, float* cos, float* sin,
                       std::uint64_t& undecidedCos, std::uint64_t& undecidedSin) {
    undecidedCos = 0;
    undecidedSin = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(angles + i));
        undecidedCos |= static_cast<std::uint64_t>(SnapClearly(_ZGVdN4v_cos(a), cos + i)) << i;
        undecidedSin |= static_cast<std::uint64_t>(SnapClearly(_ZGVdN4v_sin(a), sin + i)) << i;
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
    undecidedCos |= static_cast<std::uint64_t>(SnapClearly(_ZGVdN4v_cos(a), c) & used) << i;
    undecidedSin |= static_cast<std::uint64_t>(SnapClearly(_ZGVdN4v_sin(a), s) & used) << i;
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
        const unsigned bad = SnapClearly(_mm256_loadu_pd(lanes), out);
        for (std::size_t k = 0; k < count; ++k) snapped[i + k] = out[k];
        undecided |= static_cast<std::uint64_t>(bad & ((1u << count) - 1)) << i;
    }
    _mm256_zeroupper();
    return undecided;
}

}  // namespace skm
