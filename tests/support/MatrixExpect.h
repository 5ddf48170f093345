#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "skm/skeleton/Matrix2D.h"

namespace skm {

// Expected values are quoted to seven significant digits; a float near 6
// carries about the same, so this is the tightest tolerance that holds for
// every quoted number.
inline constexpr float kMatrixTolerance = 1e-6f;

inline std::string Describe(const Matrix2D& m) {
    std::ostringstream out;
    out.precision(9);
    out << "[" << m.m00 << ", " << m.m01 << ", " << m.m02 << "; " << m.m10 << ", " << m.m11 << ", "
        << m.m12 << "]";
    return out.str();
}

inline ::testing::AssertionResult MatrixNear(const Matrix2D& actual, const Matrix2D& expected,
                                             float tolerance = kMatrixTolerance) {
    const float a[] = {actual.m00, actual.m01, actual.m02, actual.m10, actual.m11, actual.m12};
    const float e[] = {expected.m00, expected.m01, expected.m02,
                       expected.m10, expected.m11, expected.m12};
    for (int i = 0; i < 6; ++i) {
        if (!(std::fabs(a[i] - e[i]) <= tolerance)) {
            return ::testing::AssertionFailure()
                   << "expected " << Describe(expected) << ", actual " << Describe(actual)
                   << " (element " << i << " off by more than " << tolerance << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Every element exactly equal (0 and -0 count as equal), for results that
// must not depend on rounding.
inline ::testing::AssertionResult MatrixExact(const Matrix2D& actual, const Matrix2D& expected) {
    return MatrixNear(actual, expected, 0.0f);
}

}  // namespace skm
