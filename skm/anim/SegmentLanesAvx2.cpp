/*
 * Instantiates the shared kernel for the AVX2 path, four doubles or eight floats at a time.
 */
#include "skm/anim/SegmentLanesKernel.h"

namespace skm {

std::uint32_t StaleLanesAvx2(const SegmentLanes& lanes, float at) {
    return StaleLanesKernel(lanes, at);
}

std::uint32_t SolveLanesAvx2(SegmentLanes& lanes, double time, float* a, float* b) {
    return SolveLanesKernel(lanes, time, a, b);
}

}  // namespace skm
