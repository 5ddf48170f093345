/*
 * Computes cosines and sines two angles at a time, in double precision, with an odd last angle
 * padded to a pair.
 */
#include <emmintrin.h>

#include "skm/skeleton/VectorTrig.h"

namespace skm {

// glibc's two-lane double cosine and sine, for any x86-64.
extern "C" __m128d _ZGVbN2v_cos(__m128d);
extern "C" __m128d _ZGVbN2v_sin(__m128d);

void VectorCosSinSse2(const float* angles, std::size_t n, double* cos, double* sin) {
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        // _mm_set_pd takes the high lane first, so angles[i] lands in lane 0.
        const __m128d a =
            _mm_set_pd(static_cast<double>(angles[i + 1]), static_cast<double>(angles[i]));
        _mm_storeu_pd(cos + i, _ZGVbN2v_cos(a));
        _mm_storeu_pd(sin + i, _ZGVbN2v_sin(a));
    }
    if (i < n) {
        const __m128d a = _mm_set_pd(0.0, static_cast<double>(angles[i]));
        // Local pairs, because storing two lanes at cos + i would write past n.
        double c[2];
        double s[2];
        _mm_storeu_pd(c, _ZGVbN2v_cos(a));
        _mm_storeu_pd(s, _ZGVbN2v_sin(a));
        cos[i] = c[0];
        sin[i] = s[0];
    }
}

}  // namespace skm
