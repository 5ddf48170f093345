#pragma once

#include <cmath>

namespace skm {

// What the engine hands the renderer is kept where it can be drawn. SDL's
// renderers walk a line pixel by pixel, holding a point for each, so a line
// a hundred million pixels long takes gigabytes, and one to a NaN or an
// infinity is undefined; a triangle's corners are turned into fixed-point
// integers, which overflow far out.

// A box of screen pixels, in double precision.
struct ScreenBox {
    double minX;
    double minY;
    double maxX;
    double maxY;

    constexpr bool Holds(double x, double y) const {
        return minX <= x && x <= maxX && minY <= y && y <= maxY;
    }
};

// How far past the scene a line may reach before it is cut: far enough that
// no line on a picture is cut in view, near enough that SDL's walk along it
// stays a few thousand points.
inline constexpr double kLineReach = 4096.0;

// Past 2^24 pixels a float holds no fraction of a pixel, and SDL's fixed
// point is near its end: a corner farther out is no corner to draw.
inline constexpr float kFarthestCorner = 16'777'216.0f;

// The part of the line from (x1, y1) to (x2, y2) inside `box` (Liang and
// Barsky's clipping, in double precision): false, with the ends as they
// were, when none of it is inside or an end is not finite. A line inside the
// box is left bit for bit as it is.
inline bool ClipLine(const ScreenBox& box, float& x1, float& y1, float& x2, float& y2) {
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) {
        return false;
    }
    if (box.Holds(x1, y1) && box.Holds(x2, y2)) return true;
    const double dx = static_cast<double>(x2) - x1;
    const double dy = static_cast<double>(y2) - y1;
    double enter = 0.0;
    double leave = 1.0;
    int enterEdge = -1;
    int leaveEdge = -1;
    // Each edge as p * t <= q: where along the line it is crossed, and from
    // which side.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - box.minX, box.maxX - x1, y1 - box.minY, box.maxY - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;  // along the edge, outside it
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0 && t > enter) {
            enter = t;
            enterEdge = i;
        } else if (p[i] > 0.0 && t < leave) {
            leave = t;
            leaveEdge = i;
        }
    }
    if (enter > leave) return false;
    // A cut end lies on its edge exactly: with ends 1e38 apart, the edge's
    // own coordinate from the start and the fraction would be lost.
    const double edges[4] = {box.minX, box.maxX, box.minY, box.maxY};
    const double fromX = x1;
    const double fromY = y1;
    const auto cut = [&](int edge, double t, float& x, float& y) {
        if (edge < 2) {
            x = static_cast<float>(edges[edge]);
            y = static_cast<float>(fromY + t * dy);
        } else {
            x = static_cast<float>(fromX + t * dx);
            y = static_cast<float>(edges[edge]);
        }
    };
    if (enterEdge >= 0) cut(enterEdge, enter, x1, y1);
    if (leaveEdge >= 0) cut(leaveEdge, leave, x2, y2);
    return true;
}

// Whether a corner can be drawn: finite, and within kFarthestCorner.
inline bool DrawableCorner(float x, float y) {
    return std::fabs(x) <= kFarthestCorner && std::fabs(y) <= kFarthestCorner;
}

}  // namespace skm
