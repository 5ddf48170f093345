#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace skm {

// Eight of a clip's channels side by side, each at the segment of its keys
// that it was last sampled in, decoded for the solve across lanes: what
// the segment's curve needs (the Bezier's polynomials and the bounds of
// their bends), its keys' values and the times it holds between. A channel
// is decoded again only when its time leaves that segment.
struct SegmentLanes {
    static constexpr std::size_t kLanes = 8;
    // How a lane's segment runs: held (a stepped segment, the last key, a
    // timeline of no keys), straight, or along a Bezier (Smooth: one whose
    // x is monotonic, where the solve may start from the last parameter).
    enum Kind : std::int32_t { Hold = 0, Linear = 1, Bezier = 2, Smooth = 3 };
    double start[kLanes];  // the segment's first key's time
    double span[kLanes];   // from there to its next key's
    double xa[kLanes];     // x(u) = ((xa u + xb) u + xc) u
    double xb[kLanes];
    double xc[kLanes];
    double ya[kLanes];  // y(u) likewise
    double yb[kLanes];
    double yc[kLanes];
    double xBend[kLanes];  // bounds of |x''| and |y''| on [0, 1]
    double yBend[kLanes];
    double u[kLanes];     // where the last solve ended, or -1 for none
    double du[kLanes];    // how far it moved from the one before
    double kind[kLanes];  // a Kind
    // The segment holds for key times t with from <= t < until.
    float from[kLanes];
    float until[kLanes];
    double a[kLanes];   // the first key's values (floats)
    double da[kLanes];  // the next key's less them (floats)
    double b[kLanes];
    double db[kLanes];
    std::uint32_t key[kLanes];  // the segment's first key
};

// How the lanes are computed: the same operations in the same order on
// every path, with no fused multiply-add, so that every path gives the same
// bits.
enum class SamplingPath : std::uint8_t {
    Sse2,  // 2 doubles a register (any x86-64, or the compiler's own vectors)
    Avx2,  // 4 doubles a register (x86-64 with AVX2)
};

// The paths this build can take on this machine, the fastest last; and the
// one SampleClip takes (the fastest unless told otherwise). Setting a path
// not available returns false and changes nothing.
std::span<const SamplingPath> AvailableSamplingPaths();
SamplingPath CurrentSamplingPath();
bool SetSamplingPath(SamplingPath path);
const char* SamplingPathName(SamplingPath path);

// The lanes whose segments do not hold at the key time `at` (bit k for
// lane k): those to decode again.
std::uint32_t StaleLanes(const SegmentLanes& lanes, float at, SamplingPath path);

// Each lane's values at `time` into `a` and `b`, as the plain solve gives
// them, every Bezier lane's solve started where its last ended (`u`) and
// left where this one ends. Returns the lanes left undecided (bit k for
// lane k: a Bezier the lanes' Halley steps did not settle), whose values
// the caller finds by the scalar solve.
std::uint32_t SolveLanes(SegmentLanes& lanes, double time, float* a, float* b, SamplingPath path);

// Each path's own, built in a file of its own (the AVX2 one for AVX2, and
// called only after a CPU check).
std::uint32_t StaleLanesSse2(const SegmentLanes& lanes, float at);
std::uint32_t SolveLanesSse2(SegmentLanes& lanes, double time, float* a, float* b);
std::uint32_t StaleLanesAvx2(const SegmentLanes& lanes, float at);
std::uint32_t SolveLanesAvx2(SegmentLanes& lanes, double time, float* a, float* b);

}  // namespace skm
