/*
 * Picks which build of the lane kernel runs and forwards calls to it. The CPU is asked once, on
 * first use, and the fastest path found seeds a shared current path that SetSamplingPath may
 * replace. StaleLanes and SolveLanes do not read that setting: their caller passes a path, which
 * must be an available one.
 */
#include "skm/anim/SegmentLanes.h"

#include <array>
#include <atomic>

namespace skm {

namespace {

std::span<const SamplingPath> DetectPaths() {
    // Slowest first: first(1) below must leave Sse2, and Current() starts from back().
    static constexpr std::array<SamplingPath, 2> kAll = {SamplingPath::Sse2, SamplingPath::Avx2};
#if defined(__x86_64__) && SKM_HAVE_AVX2_SAMPLING
    if (__builtin_cpu_supports("avx2")) return kAll;
#endif
    return std::span<const SamplingPath>(kAll).first(1);
}

std::atomic<SamplingPath>& Current() {
    static std::atomic<SamplingPath> current{AvailableSamplingPaths().back()};
    return current;
}

}  // namespace

std::span<const SamplingPath> AvailableSamplingPaths() {
    static const std::span<const SamplingPath> paths = DetectPaths();
    return paths;
}

SamplingPath CurrentSamplingPath() { return Current().load(std::memory_order_relaxed); }

bool SetSamplingPath(SamplingPath path) {
    for (const SamplingPath p : AvailableSamplingPaths()) {
        if (p == path) {
            // Relaxed order suffices, as no other data is published along with the path.
            Current().store(path, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

const char* SamplingPathName(SamplingPath path) {
    switch (path) {
        case SamplingPath::Sse2:
            return "sse2";
        case SamplingPath::Avx2:
            return "avx2";
    }
    return "unknown";
}

std::uint32_t StaleLanes(const SegmentLanes& lanes, float at, SamplingPath path) {
#if SKM_HAVE_AVX2_SAMPLING
    if (path == SamplingPath::Avx2) return StaleLanesAvx2(lanes, at);
#else
    (void)path;
#endif
    // In a build without the AVX2 kernel, an Avx2 request lands here too.
    return StaleLanesSse2(lanes, at);
}

std::uint32_t SolveLanes(SegmentLanes& lanes, double time, float* a, float* b, SamplingPath path) {
#if SKM_HAVE_AVX2_SAMPLING
    if (path == SamplingPath::Avx2) return SolveLanesAvx2(lanes, time, a, b);
#else
    (void)path;
#endif
    return SolveLanesSse2(lanes, time, a, b);
}

}  // namespace skm
