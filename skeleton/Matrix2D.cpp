/*
 * Builds rotation matrices in which cosines and sines close to zero become exactly 0.
 */
#include "Matrix2D.h"

#include <cmath>

namespace {

float RoundAndSnap(double value) {
    const float rounded = static_cast<float>(value);
    // Squaring drops the sign, so small negative values snap too.
    return rounded * rounded < ROTATION_SNAP_EPSILON ? 0.0f : rounded;
}

}  // namespace

void Matrix2D::SetRotation(float angle) {
    SetIdentity();
    const float c = RoundAndSnap(std::cos(static_cast<double>(angle)));
    const float s = RoundAndSnap(std::sin(static_cast<double>(angle)));
    m00 = c;
    m01 = -s;
    m10 = s;
    m11 = c;
}
