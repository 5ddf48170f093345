#pragma once

#include <cstddef>
#include <span>

namespace skm {

// The cosines and sines of many angles at once, each exactly what
// Matrix2D::SetRotation puts in a matrix: the double-precision function of
// the angle, rounded to float and snapped to 0 when tiny.
//
// The fast paths use glibc's vector functions (libmvec), which may differ
// from the scalar ones by a few units in the last place of the double. A
// vector result is used only when every double within a wide margin of it
// rounds and snaps to the same float, so it is certainly the float the
// scalar function's result gives; otherwise, and for anything not finite,
// the scalar function decides. The margin (2^-40 relative, thousands of double ulps) is far above
// both libraries' documented error bounds (1 ulp scalar, 4 ulp vector).

enum class TrigPath {
    Scalar,  // std::cos and std::sin, one angle at a time
    Sse2,    // libmvec, two angles a call (any x86-64)
    Avx2,    // libmvec, four angles a call (x86-64 with AVX2)
};

// The paths this build can take on this machine, Scalar first.
std::span<const TrigPath> AvailableTrigPaths();
// The last of them: the one taken by default.
TrigPath FastestTrigPath();
const char* TrigPathName(TrigPath path);

// cos[i] and sin[i] for angles[i], on the given path; the three spans have
// the same size, and the path is one of AvailableTrigPaths: otherwise it
// returns false and writes nothing. Allocates nothing.
bool SnappedCosSin(std::span<const float> angles, std::span<float> cos, std::span<float> sin,
                   TrigPath path);

// Below this many angles one vector call costs about as much as the scalar
// loop over them all: forward kinematics then takes each bone's cosine and
// sine where it uses them.
inline constexpr std::size_t TRIG_VECTOR_WORTHWHILE = 16;

// Matrix2D::RoundAndSnap(approx), when every double within the margin of
// `approx` gives that same float; false (and `snapped` untouched) when
// `approx` lies too near a point between two floats, or the edge of the snap
// to 0, or is not finite. Values that snap to 0 need no margin: every double
// near them snaps too, so a tiny result counts however few digits are right.
bool SnapsClearly(double approx, float& snapped);

}  // namespace skm
