#pragma once

#include <cmath>

namespace skm {

// One coordinate of a Bezier curve from 0 to 1, B(u) = 3(1-u)^2 u p1 +
// 3(1-u) u^2 p2 + u^3, as the polynomial ((a u + b) u + c) u: what the
// scalar solve and the solve across lanes both evaluate, in this order.
struct BezierCubic {
    double c;
    double b;
    double a;
    BezierCubic(double p1, double p2)
        : c(3.0 * p1),
          b(3.0 * (p2 - p1) - 3.0 * p1),
          a(1.0 - 3.0 * p1 - (3.0 * (p2 - p1) - 3.0 * p1)) {}
    double At(double u) const { return ((a * u + b) * u + c) * u; }
    double Slope(double u) const { return (3.0 * a * u + 2.0 * b) * u + c; }
    double Bend(double u) const { return 6.0 * a * u + 2.0 * b; }
    // A bound of |B''| on [0, 1].
    double MostBend() const;
    // The sum of the coefficients' sizes: At's rounding error on [0, 1] is
    // within a few of a double's epsilon of it.
    double Size() const { return std::fabs(a) + std::fabs(b) + std::fabs(c); }
};

inline double BezierCubic::MostBend() const { return 6.0 * std::fabs(a) + 2.0 * std::fabs(b); }

// The solve's bounds. kBezierTolerance: how near t the plain solve takes
// x(u). A start polished to within kBezierPolished x'(u) of t, where the
// slope is at least kBezierSteep, is taken; kBezierRounding bounds the error
// of evaluating a coordinate, itself and for each of its Size (the Horner
// steps' error is under 7e-16 of it).
constexpr double kBezierTolerance = 1e-14;
constexpr double kBezierPolished = 1e-12;
constexpr double kBezierSteep = 1e-4;
constexpr double kBezierRounding = 1e-14;
constexpr double kBezierFlat = 1e-9;

}  // namespace skm
