#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "skm/image/Image.h"

namespace skm::test {

// Pictures the meshing tests draw: shapes given as a test of a point, each
// pixel opaque where its centre passes, or (anti-aliased) as opaque as the
// share of a 4 x 4 grid of points in it that pass.
using Shape = std::function<bool(double x, double y)>;

inline Image DrawShape(int width, int height, const Shape& inside, bool antialiased = false) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                        0x00FFFFFFu);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int alpha = 0;
            if (antialiased) {
                int hits = 0;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i)
                        hits += inside(x + (i + 0.5) / 4.0, y + (j + 0.5) / 4.0);
                alpha = (hits * 255 + 8) / 16;
            } else {
                alpha = inside(x + 0.5, y + 0.5) ? 255 : 0;
            }
            image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)] =
                (static_cast<std::uint32_t>(alpha) << 24) | 0x336699u;
        }
    }
    return image;
}

inline Shape Disc(double cx, double cy, double r) {
    return [=](double x, double y) { return std::hypot(x - cx, y - cy) <= r; };
}

inline Shape Box(double x0, double y0, double x1, double y1) {
    return [=](double x, double y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
}

// The points within `r` of the segment from (x0, y0) to (x1, y1).
inline Shape Stroke(double x0, double y0, double x1, double y1, double r) {
    return [=](double x, double y) {
        const double dx = x1 - x0, dy = y1 - y0;
        const double t =
            std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= r;
    };
}

inline Shape Either(Shape a, Shape b) {
    return [=](double x, double y) { return a(x, y) || b(x, y); };
}

inline Shape Less(Shape a, Shape b) {
    return [=](double x, double y) { return a(x, y) && !b(x, y); };
}

}  // namespace skm::test
