#pragma once

#include <cstddef>

// The double-precision cosine and sine of `n` float angles through glibc's
// vector functions: close to std::cos and std::sin, not always equal to them.
// Only SnappedTrig calls these, after checking that the machine can run them.
#if SKM_HAVE_VECTOR_TRIG
void VectorCosSinSse2(const float* angles, std::size_t n, double* cos, double* sin);
// Needs AVX2. Its file is the only one built for AVX2, and includes nothing
// that another file could share.
void VectorCosSinAvx2(const float* angles, std::size_t n, double* cos, double* sin);
#endif
