// Built with -mavx2, and run only after a CPU check.
#include <immintrin.h>

#include <cstdint>

#include "bench/Sincos.h"
#include "skm/skeleton/SnapClearlyAvx2.h"

namespace skm {

// Returns nothing: the two integer vectors hold four addresses each, first for the sines, then for
// the cosines. Swapping them would swap the results.
extern "C" void _ZGVdN4vvv_sincos(__m256d, __m256i, __m256i);
extern "C" __m256d _ZGVdN4v_cos(__m256d);
extern "C" __m256d _ZGVdN4v_sin(__m256d);

namespace {

// Each lane's pointer, for the vector-of-pointers form glibc exports.
__m256i Pointers(double* at) {
    // The intrinsic takes the highest lane first, so lane k gets at + k and results land in angle
    // order.
    return _mm256_set_epi64x(reinterpret_cast<long long>(at + 3),
                             reinterpret_cast<long long>(at + 2),
                             reinterpret_cast<long long>(at + 1), reinterpret_cast<long long>(at));
}

__m256d Angles(const float* angles, std::size_t i, std::size_t n) {
    // Four floats are loaded at once only when four remain. Otherwise the rest are copied over
    // zeros, so nothing past n is read: n = 6, i = 4 gives angles[4], angles[5], 0, 0.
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

// At most 64 angles fit, one bit each in the masks; a larger n would shift by 64 or more, which is
// undefined. Both masks restart from zero, so they describe this call alone.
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
        // Keeps padded lanes from setting bits for angles that don't exist: n = 6, i = 4 gives (1
        // << 2) - 1 = 3, the low two lanes.
        const unsigned used = i + 4 <= n ? 0xFu : (1u << (n - i)) - 1;
        // Lane k of this block becomes bit i + k. The widening comes before the shift because i
        // can reach 60, too far for 32 bits.
        undecidedCos |= static_cast<std::uint64_t>(SnapClearlyAvx2(_mm256_load_pd(c), fc) & used)
                        << i;
        undecidedSin |= static_cast<std::uint64_t>(SnapClearlyAvx2(_mm256_load_pd(s), fs) & used)
                        << i;
        if (used == 0xFu) {
            _mm_storeu_ps(cos + i, _mm_loadu_ps(fc));
            _mm_storeu_ps(sin + i, _mm_loadu_ps(fs));
        } else {
            // A four-float store here would write past the end of the outputs, so the tail goes
            // one by one.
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
