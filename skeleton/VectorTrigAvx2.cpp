/*
 * Takes the cosines and sines of float angles four at a time, widened to double, and passes a
 * remainder of one to three through padded local arrays.
 */
#include <immintrin.h>

#include "skeleton/VectorTrig.h"

// glibc's four-lane double cosine and sine, for AVX2 machines.
extern "C" __m256d _ZGVdN4v_cos(__m256d);
extern "C" __m256d _ZGVdN4v_sin(__m256d);

void VectorCosSinAvx2(const float* angles, std::size_t n, double* cos, double* sin) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(angles + i));
        _mm256_storeu_pd(cos + i, _ZGVdN4v_cos(a));
        _mm256_storeu_pd(sin + i, _ZGVdN4v_sin(a));
    }
    // With n = 7 the loop covers 0 to 3 and this covers 4 to 6, without touching memory past the
    // callers' arrays.
    if (i < n) {
        float tail[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (std::size_t k = 0; i + k < n; ++k) tail[k] = angles[i + k];
        double c[4];
        double s[4];
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(tail));
        _mm256_storeu_pd(c, _ZGVdN4v_cos(a));
        _mm256_storeu_pd(s, _ZGVdN4v_sin(a));
        for (std::size_t k = 0; i + k < n; ++k) {
            cos[i + k] = c[k];
            sin[i + k] = s[k];
        }
    }
}
