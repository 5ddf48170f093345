#pragma once

#include <algorithm>

#include "skm/skeleton/IsFinite.h"

namespace skm {

// An axis-aligned box in world units; empty until a point is added. A point
// with an infinity or a NaN in it is left out: no view could show it.
struct WorldBounds {
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;
    bool empty = true;

    constexpr void Add(float x, float y) {
        if (!IsFinite(x) || !IsFinite(y)) return;
        if (empty) {
            minX = maxX = x;
            minY = maxY = y;
            empty = false;
            return;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
};

}  // namespace skm
