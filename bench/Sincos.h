#pragma once

#include <cstddef>
#include <cstdint>

namespace skm {

// glibc's vector sincos (libmvec's _ZGVdN4vvv_sincos on AVX2, the two-lane
// _ZGVbN2vvv_sincos elsewhere on x86-64): one call giving both the cosine
// and the sine of each lane, which forward kinematics needs together.
// Only where the build has glibc's vector functions (SKM_HAVE_VECTOR_TRIG).

// Whether this machine takes the four-lane form.
bool SincosFourLanes();

// The double-precision cosine and sine of `n` float angles, by sincos.
void VectorSincos(const float* angles, std::size_t n, double* cos, double* sin);
// The same by the separate vector cos and sin of the same width, for
// comparing their bits.
void VectorCosThenSin(const float* angles, std::size_t n, double* cos, double* sin);

// SnappedCosSin's result for up to 64 angles by the four-lane sincos, its
// guard included: bit k of undecidedCos (undecidedSin) set where cos[k]
// (sin[k]) is left for the scalar function to decide.
void SnappedSincosAvx2(const float* angles, std::size_t n, float* cos, float* sin,
                       std::uint64_t& undecidedCos, std::uint64_t& undecidedSin);

}  // namespace skm
