#pragma once

#include <cstddef>
#include <cstdint>

namespace skm {

// The double-precision cosine and sine of `n` float angles through glibc's
// vector functions: close to std::cos and std::sin, not always equal to them.
// Only SnappedTrig calls these, after checking that the machine can run them.
#if SKM_HAVE_VECTOR_TRIG
void VectorCosSinSse2(const float* angles, std::size_t n, double* cos, double* sin);
// The whole of SnappedCosSin for up to 64 angles, guard included, on AVX2:
// sets bit k of undecidedCos (undecidedSin) where cos[k] (sin[k]) is left
// for the scalar function to decide. Its file is the only one built for
// AVX2, and shares no inline code with any other.
void SnappedCosSinAvx2(const float* angles, std::size_t n, float* cos, float* sin,
                       std::uint64_t& undecidedCos, std::uint64_t& undecidedSin);
// SnapsClearly on AVX2 for up to 64 values: bit k set where snapped[k] is
// not decided. For the tests, which hold it to the scalar guard.
std::uint64_t SnapsClearlyAvx2(const double* approx, std::size_t n, float* snapped);
#endif

}  // namespace skm
