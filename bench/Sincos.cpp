/*
 * Fills double cosines and sines for a run of float angles with glibc's vector functions, from one
 * combined call or from two separate ones. A CPU check made once sends both entry points to the
 * four-lane AVX2 code or keeps them in the two-lane loops here. Those loops pad an odd last angle
 * with a zero lane and copy back only results below n.
 */
#include "bench/Sincos.h"

#include <emmintrin.h>

namespace skm {

// In SincosAvx2.cpp, the one file built for AVX2.
void SincosAvx2(const float* angles, std::size_t n, double* cos, double* sin);
void CosThenSinAvx2(const float* angles, std::size_t n, double* cos, double* sin);

extern "C" void _ZGVbN2vvv_sincos(__m128d, __m128i, __m128i);
extern "C" __m128d _ZGVbN2v_cos(__m128d);
extern "C" __m128d _ZGVbN2v_sin(__m128d);

bool SincosFourLanes() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

namespace {

// Needs i < n, as the low lane is read unchecked. With n = 5, the block at i = 4 holds angles[4]
// and 0.
__m128d Angles(const float* angles, std::size_t i, std::size_t n) {
    return _mm_set_pd(i + 1 < n ? static_cast<double>(angles[i + 1]) : 0.0,
                      static_cast<double>(angles[i]));
}

__m128i Pointers(double* at) {
    return _mm_set_epi64x(reinterpret_cast<long long>(at + 1), reinterpret_cast<long long>(at));
}

}  // namespace

void VectorSincos(const float* angles, std::size_t n, double* cos, double* sin) {
    if (SincosFourLanes()) {
        SincosAvx2(angles, n, cos, sin);
        return;
    }
    for (std::size_t i = 0; i < n; i += 2) {
        // The call writes both lanes, padded one included, so it targets locals: for odd n,
        // writing straight to cos + i would pass the end.
        alignas(16) double c[2];
        alignas(16) double s[2];
        _ZGVbN2vvv_sincos(Angles(angles, i, n), Pointers(s), Pointers(c));
        for (std::size_t k = 0; k < 2 && i + k < n; ++k) {
            cos[i + k] = c[k];
            sin[i + k] = s[k];
        }
    }
}

void VectorCosThenSin(const float* angles, std::size_t n, double* cos, double* sin) {
    if (SincosFourLanes()) {
        CosThenSinAvx2(angles, n, cos, sin);
        return;
    }
    for (std::size_t i = 0; i < n; i += 2) {
        alignas(16) double c[2];
        alignas(16) double s[2];
        const __m128d a = Angles(angles, i, n);
        _mm_store_pd(c, _ZGVbN2v_cos(a));
        _mm_store_pd(s, _ZGVbN2v_sin(a));
        for (std::size_t k = 0; k < 2 && i + k < n; ++k) {
            cos[i + k] = c[k];
            sin[i + k] = s[k];
        }
    }
}

}  // namespace skm
