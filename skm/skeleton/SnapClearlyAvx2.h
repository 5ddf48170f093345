#pragma once

// SnapsClearly four lanes at a time, for the files built with -mavx2 alone
// (the runtime's vector trigonometry and the bench's floor of it). Each
// function is static inline: one shared by files built for different
// instruction sets could be merged by the linker into the AVX2 copy and run
// where there is no AVX2.
#if !defined(__AVX2__)
#error "skm/skeleton/SnapClearlyAvx2.h is for files built with -mavx2"
#endif

#include <immintrin.h>

namespace skm {

// The four 64-bit lanes of a comparison's mask as four 32-bit lanes.
static inline __m128i NarrowAvx2(__m256d mask) {
    const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(mask), even));
}

// Matrix2D::RoundAndSnap on four lanes: rounded to float, and +0 where the
// float's square (a float product, compared in double) is below 1e-6.
static inline __m128 RoundAndSnapAvx2(__m256d value) {
    const __m128 rounded = _mm256_cvtpd_ps(value);
    const __m256d square = _mm256_cvtps_pd(_mm_mul_ps(rounded, rounded));
    const __m256d tiny = _mm256_cmp_pd(square, _mm256_set1_pd(1e-6), _CMP_LT_OQ);
    return _mm_andnot_ps(_mm_castsi128_ps(NarrowAvx2(tiny)), rounded);
}

// SnapsClearly on four lanes: the snapped floats into `out`, and a 4-bit
// mask of the lanes it could not decide.
static inline unsigned SnapClearlyAvx2(__m256d approx, float* out) {
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), approx);
    const __m256d reach = _mm256_mul_pd(magnitude, _mm256_set1_pd(0x1p-40));
    const __m128 low = RoundAndSnapAvx2(_mm256_sub_pd(approx, reach));
    const __m128 high = RoundAndSnapAvx2(_mm256_add_pd(approx, reach));
    const __m256d finite = _mm256_cmp_pd(magnitude, _mm256_set1_pd(__builtin_inf()), _CMP_LT_OQ);
    const __m128i same = _mm_and_si128(
        _mm_cmpeq_epi32(_mm_castps_si128(low), _mm_castps_si128(high)), NarrowAvx2(finite));
    _mm_storeu_ps(out, low);
    return ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(same))) & 0xFu;
}

}  // namespace skm
