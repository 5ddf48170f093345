#pragma once

// The body of StaleLanes and SolveLanes in the compiler's vectors of the
// machine's own width (two doubles on SSE2, four on AVX2: wider ones the
// compiler takes apart lane by lane), included by each path's own file
// alone (SegmentLanesSse2.cpp, SegmentLanesAvx2.cpp), inside an unnamed
// namespace: each file's copy is its own, built for its own instructions,
// and no other file shares it. Every operation is the scalar solve's
// (Curve.cpp), in its order.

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

#ifdef __AVX2__
constexpr std::size_t kWidth = 4;
#else
constexpr std::size_t kWidth = 2;
#endif
using Doubles = double __attribute__((vector_size(8 * kWidth)));
using Mask = std::int64_t __attribute__((vector_size(8 * kWidth)));
// As many floats as the register holds.
using Floats = float __attribute__((vector_size(8 * kWidth)));
using FloatMask = std::int32_t __attribute__((vector_size(8 * kWidth)));
constexpr std::size_t kFloatWidth = 2 * kWidth;

Doubles LoadDoubles(const double* from) {
    Doubles v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
Floats LoadFloats(const float* from) {
    Floats v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
Doubles Splat(double x) { return Doubles{} + x; }

// Bit k set where lane k is.
std::uint32_t Bits(Mask m) {
#if !defined(__x86_64__) && !defined(__i386__)
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < kWidth; ++k) bits |= (m[k] < 0 ? 1u : 0u) << k;
    return bits;
#elif defined(__AVX2__)
    return static_cast<std::uint32_t>(_mm256_movemask_pd(reinterpret_cast<__m256d>(m)));
#else
    return static_cast<std::uint32_t>(_mm_movemask_pd(reinterpret_cast<__m128d>(m)));
#endif
}
std::uint32_t Bits(FloatMask m) {
#if !defined(__x86_64__) && !defined(__i386__)
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < kFloatWidth; ++k) bits |= (m[k] < 0 ? 1u : 0u) << k;
    return bits;
#elif defined(__AVX2__)
    return static_cast<std::uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(m)));
#else
    return static_cast<std::uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
#endif
}

// Each double rounded to the nearest float, as a double.
Doubles AsFloats(Doubles v) {
#if !defined(__x86_64__) && !defined(__i386__)
    for (std::size_t k = 0; k < kWidth; ++k) v[k] = static_cast<double>(static_cast<float>(v[k]));
    return v;
#elif defined(__AVX2__)
    return reinterpret_cast<Doubles>(
        _mm256_cvtps_pd(_mm256_cvtpd_ps(reinterpret_cast<__m256d>(v))));
#else
    return reinterpret_cast<Doubles>(_mm_cvtps_pd(_mm_cvtpd_ps(reinterpret_cast<__m128d>(v))));
#endif
}

// Each double rounded to the nearest float, into `out`.
void StoreFloats(float* out, Doubles v) {
#if !defined(__x86_64__) && !defined(__i386__)
    for (std::size_t k = 0; k < kWidth; ++k) out[k] = static_cast<float>(v[k]);
#elif defined(__AVX2__)
    _mm_storeu_ps(out, _mm256_cvtpd_ps(reinterpret_cast<__m256d>(v)));
#else
    _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(reinterpret_cast<__m128d>(v)));
#endif
}

Doubles Abs(Doubles v) {
    return reinterpret_cast<Doubles>(reinterpret_cast<Mask>(v) & 0x7fffffffffffffffLL);
}

// a where m is set, else b. In the machine's own instructions: the
// compiler takes the same in plain operators for a choice it makes lane by
// lane on SSE2.
Doubles Select(Mask m, Doubles a, Doubles b) {
#if !defined(__x86_64__) && !defined(__i386__)
    return reinterpret_cast<Doubles>((m & reinterpret_cast<Mask>(a)) |
                                     (~m & reinterpret_cast<Mask>(b)));
#elif defined(__AVX2__)
    return reinterpret_cast<Doubles>(_mm256_blendv_pd(
        reinterpret_cast<__m256d>(b), reinterpret_cast<__m256d>(a), reinterpret_cast<__m256d>(m)));
#else
    const auto mask = reinterpret_cast<__m128d>(m);
    return reinterpret_cast<Doubles>(_mm_or_pd(_mm_and_pd(mask, reinterpret_cast<__m128d>(a)),
                                               _mm_andnot_pd(mask, reinterpret_cast<__m128d>(b))));
#endif
}

// A cubic coordinate across the lanes, as BezierCubic evaluates one.
struct Cubics {
    Doubles a;
    Doubles b;
    Doubles c;
    Doubles At(Doubles u) const { return ((a * u + b) * u + c) * u; }
    Doubles Slope(Doubles u) const { return (3.0 * a * u + 2.0 * b) * u + c; }
    Doubles Bend(Doubles u) const { return 6.0 * a * u + 2.0 * b; }
    Doubles Size() const { return Abs(a) + Abs(b) + Abs(c); }
};

std::uint32_t StaleLanesKernel(const SegmentLanes& lanes, float at) {
    std::uint32_t holding = 0;
    for (std::size_t g = 0; g < SegmentLanes::kLanes; g += kFloatWidth) {
        const Floats from = LoadFloats(lanes.from + g);
        const Floats until = LoadFloats(lanes.until + g);
        const Floats time = Floats{} + at;
        holding |= Bits((from <= time) & (time < until)) << g;
    }
    return ~holding & 0xffu;
}

// Lanes [g, g + kWidth) into a and b; returns those left undecided.
std::uint32_t SolveGroup(SegmentLanes& lanes, std::size_t g, double time, float* outA,
                         float* outB) {
    const Doubles t = (time - LoadDoubles(lanes.start + g)) / LoadDoubles(lanes.span + g);
    const Doubles kind = LoadDoubles(lanes.kind + g);
    const Doubles zero = Splat(0.0);
    const Doubles one = Splat(1.0);
    // At or before its first key's time a segment holds that key's value.
    // The times themselves are compared, not t: just past a key at 0, t
    // rounds to 0 and the plain solve adds the next key's difference times
    // 0 (-0 + 0 is 0, and inf times 0 a NaN).
    const Mask hold =
        (kind == Splat(SegmentLanes::Hold)) | (Splat(time) <= LoadDoubles(lanes.start + g));
    const Mask linear = (kind == Splat(SegmentLanes::Linear)) & ~hold;
    const Mask bezier = (kind >= Splat(SegmentLanes::Bezier)) & ~hold;
    const Mask solve = bezier & (t > zero) & ~(t >= one);
    // The progress in double, rounded to a float at the end: t itself where
    // straight, 0 or 1 at the ends of a Bezier, else y at the solution.
    Doubles progress = Select(linear, t, Select(t > zero, one, zero));
    Mask undecided{};
    if (Bits(solve) != 0) {
        const Cubics x{LoadDoubles(lanes.xa + g), LoadDoubles(lanes.xb + g),
                       LoadDoubles(lanes.xc + g)};
        const Cubics y{LoadDoubles(lanes.ya + g), LoadDoubles(lanes.yb + g),
                       LoadDoubles(lanes.yc + g)};
        Doubles u = LoadDoubles(lanes.u + g);
        Mask settled{};
        // From the last parameter: Halley's steps until x(u) is within
        // kBezierPolished x'(u) of t where the slope is steep enough
        // (PolishFrom), then the check that every parameter the plain solve
        // could end at rounds y to the same float (SettlesAt).
        Mask active = solve & (kind == Splat(SegmentLanes::Smooth)) & (u >= zero) & (u <= one);
        if (Bits(active) != 0) {
            // The last step between frames taken again: at a steady rate
            // the next parameter is near there (any start gives the same
            // float; a nearer one takes fewer steps).
            const Doubles ahead = u + LoadDoubles(lanes.du + g);
            Doubles from = Select((ahead >= zero) & (ahead <= one), ahead, u);
            Doubles slope{};
            Mask polished{};
            for (int i = 0; i < 4 && Bits(active) != 0; ++i) {
                const Doubles error = x.At(from) - t;
                const Doubles s = x.Slope(from);
                slope = Select(active, s, slope);
                active &= s > kBezierSteep;
                const Mask close = Abs(error) < kBezierPolished * s;
                polished |= active & close;
                active &= ~close;
                const Doubles next = from - 2.0 * error * s / (2.0 * s * s - error * x.Bend(from));
                active &= (next >= zero) & (next <= one);
                from = Select(active, next, from);
            }
            if (Bits(polished) != 0) {
                const Doubles window = slope / (2.0 * LoadDoubles(lanes.xBend + g));
                const Doubles ex = kBezierRounding * (1.0 + x.Size());
                const Mask fits = (2.0 * kBezierPolished + 2.0 * ex / slope < 0.5 * window) &
                                  (0.5 * window * 0.5 * slope > kBezierTolerance + ex);
                const Doubles span = 2.0 * kBezierPolished +
                                     (2.0 * kBezierTolerance + 4.0 * ex) / slope + kBezierTolerance;
                const Doubles at = y.At(from);
                const Doubles margin =
                    (Abs(y.Slope(from)) + LoadDoubles(lanes.yBend + g) * span) * span +
                    2.0 * kBezierRounding * (1.0 + y.Size());
                const Doubles low = AsFloats(at - margin);
                settled = polished & fits & (low == AsFloats(at + margin));
                progress = Select(settled, low, progress);
                const Doubles step = Select(settled, from - u, zero);
                std::memcpy(lanes.du + g, &step, sizeof step);
                u = Select(settled, from, u);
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
                w = Select(plain, next, w);
            }
            progress = Select(found, y.At(w), progress);
            u = Select(found, w, u);
            undecided = solve & ~settled & ~found;
        }
        std::memcpy(lanes.u + g, &u, sizeof u);
    }
    // a + da p as floats: each float operation is the double one (exact for
    // the product) rounded to a float, and so is every one here.
    const Doubles p = AsFloats(progress);
    const Doubles a = LoadDoubles(lanes.a + g);
    const Doubles b = LoadDoubles(lanes.b + g);
    StoreFloats(outA, Select(hold, a, a + AsFloats(LoadDoubles(lanes.da + g) * p)));
    StoreFloats(outB, Select(hold, b, b + AsFloats(LoadDoubles(lanes.db + g) * p)));
    return Bits(undecided);
}

std::uint32_t SolveLanesKernel(SegmentLanes& lanes, double time, float* a, float* b) {
    std::uint32_t undecided = 0;
    for (std::size_t g = 0; g < SegmentLanes::kLanes; g += kWidth) {
        undecided |= SolveGroup(lanes, g, time, a + g, b + g) << g;
    }
    return undecided;
}

}  // namespace
}  // namespace skm
