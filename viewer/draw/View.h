#pragma once

#include <algorithm>

#include "skm/skeleton/WorldBounds.h"
#include "viewer/draw/MapToScreen.h"

namespace skm {

// Which part of the world a screen shows: the world point at the screen's
// centre and how many pixels one world unit spans, world y up. The default
// is MapToScreen's fixed view, and maps every point to the same bits.

struct WorldPoint {
    float x;
    float y;
};

struct View {
    // The views a user can zoom between: from a whole continent of units in
    // one pixel to a pixel's worth of detail filling the screen.
    static constexpr double kMinScale = 1e-4;
    static constexpr double kMaxScale = 1e5;

    double x = 0.0;  // the world point at the screen's centre
    double y = 0.0;
    double scale = 50.0;  // pixels per world unit

    // In double precision, stored as floats, like MapToScreen.
    constexpr ScreenPoint ToScreen(ScreenPoint centre, float wx, float wy) const {
        return {static_cast<float>(centre.x + scale * (wx - x)),
                static_cast<float>(centre.y - scale * (wy - y))};
    }
    constexpr WorldPoint ToWorld(ScreenPoint centre, ScreenPoint p) const {
        return {static_cast<float>(x + (p.x - centre.x) / scale),
                static_cast<float>(y + (centre.y - p.y) / scale)};
    }

    // The view `factor` times as close, the world point under `at` staying
    // under it; the scale kept within its limits.
    constexpr View ZoomedAbout(ScreenPoint centre, ScreenPoint at, double factor) const {
        const double toward = std::clamp(scale * factor, kMinScale, kMaxScale);
        const double wx = x + (at.x - centre.x) / scale;
        const double wy = y + (centre.y - at.y) / scale;
        return {wx - (at.x - centre.x) / toward, wy - (centre.y - at.y) / toward, toward};
    }
    // The view with the world moved `dx`, `dy` pixels on the screen.
    constexpr View Panned(float dx, float dy) const {
        return {x - dx / scale, y + dy / scale, scale};
    }

    friend constexpr bool operator==(const View&, const View&) = default;
};

// The view that shows `bounds` whole in a screen of this size, centred, with
// `margin` (a fraction of the screen, on each side) kept clear. A box with
// no width or height takes the other's scale; a point, or nothing, keeps
// the default scale, as does a box that is not finite.
constexpr View FitView(const WorldBounds& bounds, float width, float height, double margin) {
    if (bounds.empty || !IsFinite(bounds.minX) || !IsFinite(bounds.minY) ||
        !IsFinite(bounds.maxX) || !IsFinite(bounds.maxY)) {
        return View{};
    }
    const double spanX = static_cast<double>(bounds.maxX) - bounds.minX;
    const double spanY = static_cast<double>(bounds.maxY) - bounds.minY;
    const double room = 1.0 - 2.0 * margin;
    double scale = View{}.scale;
    if (spanX > 0.0 && spanY > 0.0) {
        scale = std::min(width * room / spanX, height * room / spanY);
    } else if (spanX > 0.0) {
        scale = width * room / spanX;
    } else if (spanY > 0.0) {
        scale = height * room / spanY;
    }
    return {(static_cast<double>(bounds.minX) + bounds.maxX) * 0.5,
            (static_cast<double>(bounds.minY) + bounds.maxY) * 0.5,
            std::clamp(scale, View::kMinScale, View::kMaxScale)};
}

}  // namespace skm
