/*
 * Prepares and blends the state of a rig's parts: tints, images, vertex offsets and draw order.
 * RestParts sizes a PartsPose and fills it with the rest look. MixParts resizes nothing, so its
 * output must already match both inputs in size.
 */
#include "skm/anim/PartPose.h"

#include <algorithm>
#include <cmath>

namespace skm {

void RestParts(std::span<const PartRest> parts, std::size_t vertexCount, PartsPose& out) {
    out.tints.resize(parts.size());
    out.images.resize(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out.tints[i] = parts[i].tint;
        out.images[i] = parts[i].image;
    }
    // Zeros, not just a cleared flag: MixParts reads these offsets when only the other pose is
    // deformed.
    out.offsets.assign(vertexCount, Point2D{0.0f, 0.0f});
    out.order.resize(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) out.order[i] = static_cast<std::int32_t>(i);
    out.deformed = false;
}

// Blends each of the four bytes on its own: 0x00 to 0xFF at weight 0.5 gives 127.5, which rounds
// to 0x80.
std::uint32_t MixTint(std::uint32_t from, std::uint32_t to, float weight) {
    std::uint32_t mixed = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto a = static_cast<float>((from >> shift) & 0xFFu);
        const auto b = static_cast<float>((to >> shift) & 0xFFu);
        // A curve that overshoots runs a channel past its ends: held there.
        const float value = std::clamp(std::round(a + (b - a) * weight), 0.0f, 255.0f);
        mixed |= static_cast<std::uint32_t>(value) << shift;
    }
    return mixed;
}

namespace {

bool SizedAlike(const PartsPose& a, const PartsPose& b) {
    return a.tints.size() == b.tints.size() && a.images.size() == b.images.size() &&
           a.order.size() == b.order.size() && a.offsets.size() == b.offsets.size();
}

}  // namespace

bool MixParts(const PartsPose& from, const PartsPose& to, float weight, PartsPose& out) {
    // Checked before the first write, so a refused call leaves `out` as it was.
    if (!SizedAlike(from, to) || !SizedAlike(out, to) || to.images.size() != to.tints.size()) {
        return false;
    }
    const float w = std::clamp(weight, 0.0f, 1.0f);
    for (std::size_t i = 0; i < to.tints.size(); ++i) {
        out.tints[i] = MixTint(from.tints[i], to.tints[i], w);
        // Images and draw order have no in-between, so they come from `to` at every weight, even
        // 0.
        out.images[i] = to.images[i];
    }
    std::copy(to.order.begin(), to.order.end(), out.order.begin());
    out.deformed = from.deformed || to.deformed;
    if (!out.deformed) {
        std::fill(out.offsets.begin(), out.offsets.end(), Point2D{0.0f, 0.0f});
        return true;
    }
    // At either end the offsets are copied, since a + (b - a) can miss b by a rounding error.
    if (w == 0.0f || w == 1.0f) {
        const PartsPose& whole = w == 0.0f ? from : to;
        std::copy(whole.offsets.begin(), whole.offsets.end(), out.offsets.begin());
        return true;
    }
    for (std::size_t i = 0; i < to.offsets.size(); ++i) {
        const Point2D a = from.offsets[i];
        const Point2D b = to.offsets[i];
        out.offsets[i] = {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w};
    }
    return true;
}

}  // namespace skm
