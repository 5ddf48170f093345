#pragma once

// The body of StaleLanes and SolveLanes in the compiler's vectors of eight
// lanes, included by each path's own file alone (SegmentLanesSse2.cpp,
// SegmentLanesAvx2.cpp), inside an unnamed namespace: each file's copy is
// its own, built for its own instructions, and no other file shares it.
// Every operation is the scalar solve's (Curve.cpp), in its order.

#include <cstdint>
#include <cstring>

#include "skm/anim/BezierCubic.h"
#include "skm/anim/SegmentLanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// Every function here is the including file's own, never called across
// files, so that how a vector is passed between files does not matter (the
// compiler warns of it at the end of the file, so the rest of it is told).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace skm {
namespace {

using Doubles = double __attribute__((vector_size(64)));
using Mask = std::int64_t __attribute__((vector_size(64)));
using Floats = float __attribute__((vector_size(32)));
using FloatMask = std::int32_t __attribute__((vector_size(32)));

Doubles LoadDoubles(const double* from) {
    Doubles v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
Mask LoadMask(const std::int64_t* from) {
    Mask v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
Floats LoadFloats(const float* from) {
    Floats v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
Doubles Splat(double x) { return Doubles{} + x; }
Mask Kind(SegmentLanes::Kind kind) { return Mask{} + static_cast<std::int64_t>(kind); }

// Bit k set where lane k is.
std::uint32_t Bits(Mask m) {
#if !defined(__x86_64__) && !defined(__i386__)
    std::uint32_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= (m[k] < 0 ? 1u : 0u) << k;
    return bits;
#elif defined(__AVX2__)
    __m256d q[2];
    std::memcpy(q, &m, sizeof q);
    return static_cast<std::uint32_t>(_mm256_movemask_pd(q[0]) | _mm256_movemask_pd(q[1]) << 4);
#else
    __m128d q[4];
    std::memcpy(q, &m, sizeof q);
    return static_cast<std::uint32_t>(_mm_movemask_pd(q[0]) | _mm_movemask_pd(q[1]) << 2 |
                                      _mm_movemask_pd(q[2]) << 4 | _mm_movemask_pd(q[3]) << 6);
#endif
}
std::uint32_t Bits(FloatMask m) {
#if !defined(__x86_64__) && !defined(__i386__)
    std::uint32_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= (m[k] < 0 ? 1u : 0u) << k;
    return bits;
#elif defined(__AVX2__)
    __m256 q;
    std::memcpy(&q, &m, sizeof q);
    return static_cast<std::uint32_t>(_mm256_movemask_ps(q));
#else
    __m128 q[2];
    std::memcpy(q, &m, sizeof q);
    return static_cast<std::uint32_t>(_mm_movemask_ps(q[0]) | _mm_movemask_ps(q[1]) << 4);
#endif
}

Doubles Abs(Doubles v) {
    return reinterpret_cast<Doubles>(reinterpret_cast<Mask>(v) & 0x7fffffffffffffffLL);
}

// A cubic coordinate across the lanes, as BezierCubic evaluates one.
struct Cubics {
    Doubles a;
    Doubles b;
    Doubles c;
    Doubles At(Doubles u) const { return ((a * u + b) * u + c) * u; }
    Doubles Slope(Doubles u) const { return (3.0 * a * u + 2.0 * b) * u + c; }
    Doubles Bend(Doubles u) const { return 6.0 * a * u + 2.0 * b; }
};

std::uint32_t StaleLanesKernel(const SegmentLanes& lanes, float at) {
    const Floats from = LoadFloats(lanes.from);
    const Floats until = LoadFloats(lanes.until);
    const Floats time = Floats{} + at;
    const FloatMask holds = (from <= time) & (time < until);
    return ~Bits(holds) & 0xffu;
}

std::uint32_t SolveLanesKernel(SegmentLanes& lanes, double time, float* outA, float* outB) {
    const Doubles t = (time - LoadDoubles(lanes.start)) / LoadDoubles(lanes.span);
    const Mask kind = LoadMask(lanes.kind);
    const Doubles zero = Splat(0.0);
    const Doubles one = Splat(1.0);
    // At or before its first key's time a segment holds that key's value.
    const Mask hold = (kind == Kind(SegmentLanes::Hold)) | (t <= zero);
    const Mask linear = (kind == Kind(SegmentLanes::Linear)) & ~hold;
    const Mask bezier = (kind >= Kind(SegmentLanes::Bezier)) & ~hold;
    const Mask solve = bezier & ~(t >= one);
    // The progress in double, rounded once: t itself where straight, 1 at
    // the end of a Bezier, else y at the solution.
    Doubles progress = linear ? t : one;
    Mask undecided{};
    Mask settled{};
    Floats settledAt{};
    if (Bits(solve) != 0) {
        const Cubics x{LoadDoubles(lanes.xa), LoadDoubles(lanes.xb), LoadDoubles(lanes.xc)};
        const Cubics y{LoadDoubles(lanes.ya), LoadDoubles(lanes.yb), LoadDoubles(lanes.yc)};
        Doubles u = LoadDoubles(lanes.u);
        // From the last parameter: Halley's steps until x(u) is within
        // kBezierPolished x'(u) of t where the slope is steep enough
        // (PolishFrom), then the check that every parameter the plain solve
        // could end at rounds y to the same float (SettlesAt).
        Mask active = solve & (kind == Kind(SegmentLanes::Smooth)) & (u >= zero) & (u <= one);
        if (Bits(active) != 0) {
            Doubles from = u;
            Doubles slope{};
            Mask polished{};
            for (int i = 0; i < 4 && Bits(active) != 0; ++i) {
                const Doubles error = x.At(from) - t;
                const Doubles s = x.Slope(from);
                slope = active ? s : slope;
                active &= s > kBezierSteep;
                const Mask close = Abs(error) < kBezierPolished * s;
                polished |= active & close;
                active &= ~close;
                const Doubles next = from - 2.0 * error * s / (2.0 * s * s - error * x.Bend(from));
                active &= (next >= zero) & (next <= one);
                from = active ? next : from;
            }
            if (Bits(polished) != 0) {
                const Doubles window = slope / (2.0 * LoadDoubles(lanes.xBend));
                const Mask fits = (2.0 * kBezierPolished < 0.5 * window) &
                                  (0.5 * window * 0.5 * slope > kBezierTolerance);
                const Doubles span =
                    2.0 * kBezierPolished + 2.0 * kBezierTolerance / slope + kBezierTolerance;
                const Doubles at = y.At(from);
                const Doubles margin =
                    (Abs(y.Slope(from)) + LoadDoubles(lanes.yBend) * span) * span + kBezierRounding;
                const Floats low = __builtin_convertvector(at - margin, Floats);
                const Floats high = __builtin_convertvector(at + margin, Floats);
                settled = polished & fits & __builtin_convertvector(low == high, Mask);
                settledAt = low;
                u = settled ? from : u;
            }
        }
        // The rest from t, as the plain solve's Halley steps run (SolveForU);
        // those they leave unsolved go to the scalar solve's bisection.
        Mask plain = solve & ~settled;
        if (Bits(plain) != 0) {
            Doubles w = t;
            Mask found{};
            for (int i = 0; i < 8 && Bits(plain) != 0; ++i) {
                const Doubles error = x.At(w) - t;
                const Mask close = Abs(error) < kBezierTolerance;
                found |= plain & close;
                plain &= ~close;
                const Doubles s = x.Slope(w);
                plain &= ~(Abs(s) < kBezierFlat);
                const Doubles next = w - 2.0 * error * s / (2.0 * s * s - error * x.Bend(w));
                plain &= (next >= zero) & (next <= one);
                w = plain ? next : w;
            }
            progress = found ? y.At(w) : progress;
            u = found ? w : u;
            undecided = solve & ~settled & ~found;
        }
        std::memcpy(lanes.u, &u, sizeof u);
    }
    Floats p = __builtin_convertvector(progress, Floats);
    p = __builtin_convertvector(settled, FloatMask) ? settledAt : p;
    const Floats a = LoadFloats(lanes.a);
    const Floats b = LoadFloats(lanes.b);
    const FloatMask held = __builtin_convertvector(hold, FloatMask);
    const Floats valueA = held ? a : a + LoadFloats(lanes.da) * p;
    const Floats valueB = held ? b : b + LoadFloats(lanes.db) * p;
    std::memcpy(outA, &valueA, sizeof valueA);
    std::memcpy(outB, &valueB, sizeof valueB);
    return Bits(undecided);
}

}  // namespace
}  // namespace skm
