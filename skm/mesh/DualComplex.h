#pragma once

#include <cmath>

#include "skm/skeleton/Matrix2D.h"

namespace skm {

// A unit dual-complex number: the planar case of a unit dual quaternion, a
// rotation by theta and a translation t as four numbers. Blending them and
// normalising gives a rigid transform, so a vertex bound to several bones
// turns with them instead of collapsing towards the joint as a weighted sum
// of matrices does (Kavan et al., "Skinning with Dual Quaternions", 2007;
// the planar form in Matsuda, Kaji and Ochiai, arXiv:1601.01754).
//
// As a dual quaternion q = r + e d with r = c + s k (c = cos theta/2,
// s = sin theta/2) and d = (1/2) t r, t = tx i + ty j. Since i k = -j and
// j k = i,
//
//     t r = (tx c + ty s) i + (ty c - tx s) j,
//
// so d = d0 i + d1 j with d0 = (tx c + ty s) / 2, d1 = (ty c - tx s) / 2.
// Back: t = 2 d r*, r* = c - s k:
//
//     tx = 2 (d0 c - d1 s),   ty = 2 (d0 s + d1 c),
//
// and the rotation's cosine and sine are c^2 - s^2 and 2 c s. The real part
// lies in the (1, k) plane and the dual part in the (i, j) plane, so the two
// are always orthogonal: dividing both by |r| is the whole normalisation.
struct DualComplex {
    float c;   // cos(theta / 2)
    float s;   // sin(theta / 2)
    float d0;  // the dual part
    float d1;

    // The number of the rotation and translation in `m`, whose 2x2 part is
    // taken as a rotation (its first column's direction); its size is not
    // looked at. The half angle is taken from the cosine and sine without
    // trigonometry, from whichever of c and s is the larger.
    static DualComplex FromRigid(const Matrix2D& m) {
        const float length = std::sqrt(m.m00 * m.m00 + m.m10 * m.m10);
        const float cosine = length > 0.0f ? m.m00 / length : 1.0f;
        const float sine = length > 0.0f ? m.m10 / length : 0.0f;
        float c;
        float s;
        if (cosine >= 0.0f) {
            c = std::sqrt(0.5f * (1.0f + cosine));  // at least sqrt(1/2)
            s = sine / (2.0f * c);
        } else {
            s = std::sqrt(0.5f * (1.0f - cosine));  // at least sqrt(1/2)
            if (sine < 0.0f) s = -s;
            c = sine / (2.0f * s);
        }
        const float tx = m.m02;
        const float ty = m.m12;
        return {c, s, 0.5f * (tx * c + ty * s), 0.5f * (ty * c - tx * s)};
    }

    // The rigid transform of a number of real part length 1.
    Matrix2D ToMatrix() const {
        const float cosine = c * c - s * s;
        const float sine = 2.0f * c * s;
        return {cosine, -sine, 2.0f * (d0 * c - d1 * s), sine, cosine, 2.0f * (d0 * s + d1 * c)};
    }
};

}  // namespace skm
