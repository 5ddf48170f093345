/*
 * Instantiates the same kernel two doubles at a time: four solve groups cover the eight lanes.
 */
#include "skm/anim/SegmentLanesKernel.h"

namespace skm {

std::uint32_t StaleLanesSse2(const SegmentLanes& lanes, float at) {
    return StaleLanesKernel(lanes, at);
}

std::uint32_t SolveLanesSse2(SegmentLanes& lanes, double time, float* a, float* b) {
    return SolveLanesKernel(lanes, time, a, b);
}

}  // namespace skm
