// Built with -mavx2, and run only after a CPU check.
#include <immintrin.h>

#include <cstdint>

#include "bench/Sincos.h"

namespace skm {

extern "C" void _ZGVdN4vvv_sincos(__m256d, __m256i, __m256i);
extern "C" __m256d _ZGVdN4v_cos(__m256d);
extern "C" __m256d _ZGVdN4v_sin(__m256d);

namespace {

// Each lane's pointer, for the vector-of-pointers form glibc exports.
__m256i Pointers(double* at) {
    return _mm256_set_epi64x(reinterpret_cast<long long>(at + 3),
                             reinterpret_cast<long long>(at + 2),
                             reinterpret_cast<long long>(at + 1), reinterpret_cast<long long>(at));
}

__m128i Narrow(__m256d mask) {
    const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(mask), even));
}

// Matrix2D::RoundAndSnap on four lanes, as the program's AVX2 path does it.
__m128 RoundAndSnap(__m256d value) {
    const __m128 rounded = _mm256_cvtpd_ps(value);
    const __m256d square = _mm256_cvtps_pd(_mm_mul_ps(rounded, rounded));
    const __m256d tiny = _mm256_cmp_pd(square, _mm256_set1_pd(1e-6), _CMP_LT_OQ);
    return _mm_andnot_ps(_mm_castsi128_ps(Narrow(tiny)), rounded);
}

// SnapsClearly on four lanes: a 4-bit mask of the lanes left undecided.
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

__m256d Angles(const float* angles, std::size_t i, std::size_t n) {
    if (i + 4 <= n) return _mm256_cvtps_pd(_mm_loadu_ps(angles + i));
    float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::size_t k = 0; i + k < n; ++k) lanes[k] = angles[i + k];
    return _mm256_cvtps_pd(_mm_loadu_ps(lanes));
}

}  // namespace

void SincosAvx2(const float* angles, std::size_t n, double* cos, double* sin) {
    for (std::size_t i = 0; i < n; i += 4) {
        alignas(32) double c[4];
        alignas(32) double s[4];
        _ZGVdN4vvv_sincos(Angles(angles, i, n), Pointers(s), Pointers(c));
        for (std::size_t k = 0; k < 4 && i + k < n; ++k) {
            cos[i + k] = c[k];
            sin[i + k] = s[k];
        }
    }
    _mm256_zeroupper();
}

void CosThenSinAvx2(const float* angles, std::size_t n, double* cos, double* sin) {
    for (std::size_t i = 0; i < n; i += 4) {
        alignas(32) double c[4];
        alignas(32) double s[4];
        const __m256d a = Angles(angles, i, n);
        _mm256_store_pd(c, _ZGVdN4v_cos(a));
        _mm256_store_pd(s, _ZGVdN4v_sin(a));
        for (std::size_t k = 0; k < 4 && i + k < n; ++k) {
            cos[i + k] = c[k];
            sin[i + k] = s[k];
        }
    }
    _mm256_zeroupper();
}

void SnappedSincosAvx2(const float* angles, std::size_t n, float* cos, float* sin,
                       std::uint64_t& undecidedCos, std::uint64_t& undecidedSin) {
    undecidedCos = 0;
    undecidedSin = 0;
    for (std::size_t i = 0; i < n; i += 4) {
        // glibc writes each lane's results through its pointer: into these,
        // which stay in registers' reach.
        alignas(32) double c[4];
        alignas(32) double s[4];
        _ZGVdN4vvv_sincos(Angles(angles, i, n), Pointers(s), Pointers(c));
        float fc[4];
        float fs[4];
        const unsigned used = i + 4 <= n ? 0xFu : (1u << (n - i)) - 1;
        undecidedCos |= static_cast<std::uint64_t>(SnapClearly(_mm256_load_pd(c), fc) & used) << i;
        undecidedSin |= static_cast<std::uint64_t>(SnapClearly(_mm256_load_pd(s), fs) & used) << i;
        if (used == 0xFu) {
            _mm_storeu_ps(cos + i, _mm_loadu_ps(fc));
            _mm_storeu_ps(sin + i, _mm_loadu_ps(fs));
        } else {
            for (std::size_t k = 0; i + k < n; ++k) {
                cos[i + k] = fc[k];
                sin[i + k] = fs[k];
            }
        }
    }
    // Upper halves cleared for the SSE code that runs next.
    _mm256_zeroupper();
}

}  // namespace skm
