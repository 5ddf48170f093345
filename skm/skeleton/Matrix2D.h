#pragma once

#include <cmath>

namespace skm {

// A 2x3 affine transform in single precision, row-major:
//
//     | m00 m01 m02 |   maps (x, y) to (m00*x + m01*y + m02,
//     | m10 m11 m12 |               m10*x + m11*y + m12)
//
// It is the 3x3 homogeneous matrix with the implicit bottom row (0, 0, 1),
// applied to column vectors. The translation column (m02, m12) is the image
// of the origin, which the skeleton reads as the position of a frame.
// Composition reads right to left: Multiply(P, L) applies L first, then P.
// Angles are radians, counter-clockwise positive in a y-up frame.
//
// A default-constructed matrix is left uninitialised, like any plain float;
// every matrix that is read is first produced by SetIdentity, SetRotation,
// Multiply or RigidInverse.

// A cosine or sine whose square falls below this is snapped to exactly 0, so
// that quarter and half turns give exact matrices.
inline constexpr double ROTATION_SNAP_EPSILON = 1e-6;

struct Point2D {
    float x;
    float y;
};

struct Matrix2D {
    float m00, m01, m02;
    float m10, m11, m12;

    constexpr void SetIdentity() {
        m00 = 1.0f;
        m01 = 0.0f;
        m02 = 0.0f;
        m10 = 0.0f;
        m11 = 1.0f;
        m12 = 0.0f;
    }

    // A rotation with zero translation. Cosine and sine are taken in double
    // precision and rounded; each is snapped to 0 on its own, so near a
    // quarter turn the result is a quarter turn scaled by just under 1
    // rather than a pure rotation. Inline: forward kinematics calls it once
    // per bone, and the call costs a tenth of the pass.
    void SetRotation(float angle) {
        SetIdentity();
        const float c = RoundAndSnap(std::cos(static_cast<double>(angle)));
        const float s = RoundAndSnap(std::sin(static_cast<double>(angle)));
        m00 = c;
        m01 = -s;
        m10 = s;
        m11 = c;
    }

    // A cosine or sine rounded to single precision, or 0 when it is tiny.
    static float RoundAndSnap(double value) {
        const float rounded = static_cast<float>(value);
        return rounded * rounded < ROTATION_SNAP_EPSILON ? 0.0f : rounded;
    }

    // Writes the translation column only; the 2x2 part is kept.
    constexpr void SetTranslation(float x, float y) {
        m02 = x;
        m12 = y;
    }
};

// A x B: B is applied first, then A. Returns by value, so the result may be
// stored straight back into either operand.
[[nodiscard]] constexpr Matrix2D Multiply(const Matrix2D& a, const Matrix2D& b) {
    return {
        a.m00 * b.m00 + a.m01 * b.m10,         a.m00 * b.m01 + a.m01 * b.m11,
        a.m00 * b.m02 + a.m01 * b.m12 + a.m02, a.m10 * b.m00 + a.m11 * b.m10,
        a.m10 * b.m01 + a.m11 * b.m11,         a.m10 * b.m02 + a.m11 * b.m12 + a.m12,
    };
}

// The inverse of a rotation-plus-translation: the 2x2 part transposed, and
// the translation replaced by minus the transposed part applied to it. No
// determinant is taken, so the result is an inverse only when the 2x2 part
// of m is a pure rotation.
[[nodiscard]] constexpr Matrix2D RigidInverse(const Matrix2D& m) {
    return {
        m.m00, m.m10, -(m.m00 * m.m02 + m.m10 * m.m12),
        m.m01, m.m11, -(m.m01 * m.m02 + m.m11 * m.m12),
    };
}

// The inverse of any invertible affine transform: the 2x2 part's inverse
// (its adjugate over its determinant), and the translation undone through
// it. For a frame that is scaled or sheared, where RigidInverse is not one;
// a singular m (a scale of 0) gives infinities or NaN.
[[nodiscard]] constexpr Matrix2D AffineInverse(const Matrix2D& m) {
    const float det = m.m00 * m.m11 - m.m01 * m.m10;
    const float a = m.m11 / det;
    const float b = -m.m01 / det;
    const float c = -m.m10 / det;
    const float d = m.m00 / det;
    return {a, b, -(a * m.m02 + b * m.m12), c, d, -(c * m.m02 + d * m.m12)};
}

[[nodiscard]] constexpr Point2D TransformPoint(const Matrix2D& m, Point2D p) {
    return {m.m00 * p.x + m.m01 * p.y + m.m02, m.m10 * p.x + m.m11 * p.y + m.m12};
}

inline constexpr Matrix2D MATRIX2D_IDENTITY = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};

}  // namespace skm
