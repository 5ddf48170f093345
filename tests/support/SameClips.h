#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "anim/Clip.h"

// Two clip lists alike to the last bit of every float, field by field: a Key
// has padding, so whole keys cannot be compared as bytes.
inline bool SameFloatBits(float a, float b) {
    std::uint32_t x;
    std::uint32_t y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

inline bool SameClips(const std::vector<Clip>& a, const std::vector<Clip>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t c = 0; c < a.size(); ++c) {
        if (a[c].name != b[c].name || !SameFloatBits(a[c].duration, b[c].duration) ||
            a[c].loop != b[c].loop || a[c].timelines.size() != b[c].timelines.size()) {
            return false;
        }
        for (std::size_t t = 0; t < a[c].timelines.size(); ++t) {
            const Timeline& x = a[c].timelines[t];
            const Timeline& y = b[c].timelines[t];
            if (x.bone != y.bone || x.channel != y.channel || x.keys.size() != y.keys.size()) {
                return false;
            }
            for (std::size_t k = 0; k < x.keys.size(); ++k) {
                const Key& p = x.keys[k];
                const Key& q = y.keys[k];
                if (!SameFloatBits(p.time, q.time) || !SameFloatBits(p.a, q.a) ||
                    !SameFloatBits(p.b, q.b) || p.curve.kind != q.curve.kind ||
                    !SameFloatBits(p.curve.x1, q.curve.x1) ||
                    !SameFloatBits(p.curve.y1, q.curve.y1) ||
                    !SameFloatBits(p.curve.x2, q.curve.x2) ||
                    !SameFloatBits(p.curve.y2, q.curve.y2)) {
                    return false;
                }
            }
        }
    }
    return true;
}
