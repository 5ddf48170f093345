/*
 * Decides whether two lists of animation clips are identical, stopping at the first difference
 * without saying where it was. SameClips walks the clips in step, hands their part timelines to
 * SamePartTimelines, and both pass every key's curve to SameCurves. All floats go through
 * SameFloatBits, so no tolerance applies anywhere. Order counts too: the same clips, timelines or
 * keys in another sequence are different.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "skm/anim/Clip.h"

namespace skm {

// Two clip lists alike to the last bit of every float, field by field: a Key
// has padding, so whole keys cannot be compared as bytes.
inline bool SameFloatBits(float a, float b) {
    // Compares representations, not values: 0.0f (0x00000000) and -0.0f (0x80000000) differ
    // although == calls them equal, and a NaN matches a NaN of the same bits although == never
    // does. Copying through memcpy reads the bits without breaking the aliasing rules.
    std::uint32_t x;
    std::uint32_t y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

inline bool SameCurves(const Curve& p, const Curve& q) {
    // All four numbers are compared whatever the kind is, so two curves of one kind still differ
    // if any of them does.
    return p.kind == q.kind && SameFloatBits(p.x1, q.x1) && SameFloatBits(p.y1, q.y1) &&
           SameFloatBits(p.x2, q.x2) && SameFloatBits(p.y2, q.y2);
}

// Two clips' part timelines alike: keys, curves and offsets to the last bit.
inline bool SamePartTimelines(const std::vector<PartTimeline>& a,
                              const std::vector<PartTimeline>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t t = 0; t < a.size(); ++t) {
        const PartTimeline& x = a[t];
        const PartTimeline& y = b[t];
        // Both counts are settled here because the loops below index y by the sizes of x.
        if (x.part != y.part || x.channel != y.channel || x.keys.size() != y.keys.size() ||
            x.offsets.size() != y.offsets.size()) {
            return false;
        }
        for (std::size_t k = 0; k < x.keys.size(); ++k) {
            const PartKey& p = x.keys[k];
            const PartKey& q = y.keys[k];
            if (!SameFloatBits(p.time, q.time) || p.tint != q.tint || p.image != q.image ||
                !SameCurves(p.curve, q.curve)) {
                return false;
            }
        }
        for (std::size_t o = 0; o < x.offsets.size(); ++o) {
            if (!SameFloatBits(x.offsets[o].x, y.offsets[o].x) ||
                !SameFloatBits(x.offsets[o].y, y.offsets[o].y)) {
                return false;
            }
        }
    }
    return true;
}

inline bool SameClips(const std::vector<Clip>& a, const std::vector<Clip>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t c = 0; c < a.size(); ++c) {
        // For bone timelines and draw order only the counts are compared here, which makes the
        // indexing below valid; their contents follow in the two loops. Part timelines are
        // compared whole within this condition.
        if (a[c].name != b[c].name || !SameFloatBits(a[c].duration, b[c].duration) ||
            a[c].loop != b[c].loop || a[c].plays != b[c].plays ||
            !SameFloatBits(a[c].frameRate, b[c].frameRate) ||
            a[c].timelines.size() != b[c].timelines.size() ||
            !SamePartTimelines(a[c].parts, b[c].parts) ||
            a[c].drawOrder.size() != b[c].drawOrder.size()) {
            return false;
        }
        for (std::size_t k = 0; k < a[c].drawOrder.size(); ++k) {
            if (!SameFloatBits(a[c].drawOrder[k].time, b[c].drawOrder[k].time) ||
                a[c].drawOrder[k].parts != b[c].drawOrder[k].parts) {
                return false;
            }
        }
        for (std::size_t t = 0; t < a[c].timelines.size(); ++t) {
            const Timeline& x = a[c].timelines[t];
            const Timeline& y = b[c].timelines[t];
            // The bone and channel must match at the same position t, so no search is made for a
            // timeline that has moved.
            if (x.bone != y.bone || x.channel != y.channel || x.keys.size() != y.keys.size()) {
                return false;
            }
            for (std::size_t k = 0; k < x.keys.size(); ++k) {
                const Key& p = x.keys[k];
                const Key& q = y.keys[k];
                if (!SameFloatBits(p.time, q.time) || !SameFloatBits(p.a, q.a) ||
                    !SameFloatBits(p.b, q.b) || !SameCurves(p.curve, q.curve)) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace skm
