#include "viewer/meshing/Outline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace skm {

double RingArea(const Ring& ring) {
    double twice = 0.0;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const PlanePoint& a = ring[i];
        const PlanePoint& b = ring[(i + 1) % n];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2.0;
}

namespace {

// The samples are the pixels' centres with a transparent border one sample
// wide all round, so that every ring closes inside the grid.
struct Samples {
    int columns = 0;  // width + 2
    int rows = 0;     // height + 2
    std::vector<float> alpha;

    float At(int column, int row) const {
        return alpha[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                     static_cast<std::size_t>(column)];
    }
};

Samples SampleAlpha(const Image& image) {
    Samples samples;
    samples.columns = image.width + 2;
    samples.rows = image.height + 2;
    samples.alpha.assign(
        static_cast<std::size_t>(samples.columns) * static_cast<std::size_t>(samples.rows), 0.0f);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t pixel =
                image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                             static_cast<std::size_t>(x)];
            samples
                .alpha[static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(samples.columns) +
                       static_cast<std::size_t>(x + 1)] = static_cast<float>(pixel >> 24) / 255.0f;
        }
    }
    return samples;
}

double OnGrid(double value) { return std::round(value / kOutlineGrid) * kOutlineGrid; }

}  // namespace

std::vector<Ring> TraceOutline(const Image& image, double threshold) {
    std::vector<Ring> rings;
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        return rings;
    }
    const Samples samples = SampleAlpha(image);
    const int columns = samples.columns;
    const int rows = samples.rows;
    const auto inside = [&](int column, int row) { return samples.At(column, row) >= threshold; };

    // The sample edges: the horizontal ones (column, row)-(column + 1, row)
    // first, then the vertical ones (column, row)-(column, row + 1).
    const std::size_t horizontal =
        static_cast<std::size_t>(columns - 1) * static_cast<std::size_t>(rows);
    const std::size_t edges =
        horizontal + static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows - 1);
    const auto horizontalEdge = [&](int column, int row) {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns - 1) +
               static_cast<std::size_t>(column);
    };
    const auto verticalEdge = [&](int column, int row) {
        return horizontal + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
               static_cast<std::size_t>(column);
    };
    // Where the outline crosses an edge, from its inside end's sample: kept
    // a little off both samples so that no two crossings meet.
    const auto crossing = [&](std::size_t edge) {
        int column = 0;
        int row = 0;
        int toColumn = 0;
        int toRow = 0;
        if (edge < horizontal) {
            row = static_cast<int>(edge / static_cast<std::size_t>(columns - 1));
            column = static_cast<int>(edge % static_cast<std::size_t>(columns - 1));
            toColumn = column + 1;
            toRow = row;
        } else {
            const std::size_t vertical = edge - horizontal;
            row = static_cast<int>(vertical / static_cast<std::size_t>(columns));
            column = static_cast<int>(vertical % static_cast<std::size_t>(columns));
            toColumn = column;
            toRow = row + 1;
        }
        const double from = samples.At(column, row);
        const double to = samples.At(toColumn, toRow);
        double t = (threshold - from) / (to - from);
        t = std::clamp(t, 1.0 / 16.0, 15.0 / 16.0);
        // Sample (c, r) is the centre of pixel (c - 1, r - 1).
        // Nothing beyond the picture is opaque, however low the threshold:
        // a crossing towards the border stops at the picture's edge.
        const double x = std::clamp(column - 0.5 + t * (toColumn - column), 0.0,
                                    static_cast<double>(image.width));
        const double y =
            std::clamp(row - 0.5 + t * (toRow - row), 0.0, static_cast<double>(image.height));
        return PlanePoint{OnGrid(x), OnGrid(y)};
    };

    // next[e]: the crossing the outline goes to from edge e's, or none.
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::vector<std::uint32_t> next(edges, kNone);
    for (int row = 0; row + 1 < rows; ++row) {
        for (int column = 0; column + 1 < columns; ++column) {
            // The corners in turn round the cell, and the edge after each.
            const bool in[4] = {inside(column, row), inside(column + 1, row),
                                inside(column + 1, row + 1), inside(column, row + 1)};
            const int count = in[0] + in[1] + in[2] + in[3];
            if (count == 0 || count == 4) continue;
            const std::size_t edge[4] = {horizontalEdge(column, row), verticalEdge(column + 1, row),
                                         horizontalEdge(column, row + 1),
                                         verticalEdge(column, row)};
            // Edge k leaves the inside when corner k is in and corner k + 1
            // out, and enters it the other way round. The outline runs from
            // a leaving edge's crossing to an entering one's, so that the
            // inside lies on the side that makes islands' areas positive.
            bool joined = false;
            if (count == 2 && in[0] == in[2]) {
                const double mean =
                    (samples.At(column, row) + samples.At(column + 1, row) +
                     samples.At(column + 1, row + 1) + samples.At(column, row + 1)) /
                    4.0;
                joined = mean >= threshold;
            }
            const auto enters = [&](int k) { return !in[k] && in[(k + 1) % 4]; };
            for (int k = 0; k < 4; ++k) {
                if (!in[k] || in[(k + 1) % 4]) continue;  // not a leaving edge
                // Outside a saddle one edge enters: the run of inside
                // corners that ends at corner k begins there. In a saddle
                // the edge just before cuts corner k off alone, and the one
                // just after joins it to the opposite corner.
                int to = 0;
                if (count == 2 && in[0] == in[2]) {
                    to = joined ? (k + 1) % 4 : (k + 3) % 4;
                } else {
                    while (!enters(to)) ++to;
                }
                next[edge[k]] = static_cast<std::uint32_t>(edge[to]);
            }
        }
    }

    for (std::size_t start = 0; start < edges; ++start) {
        if (next[start] == kNone) continue;
        Ring ring;
        std::size_t edge = start;
        // Each crossing has one way on, so a walk from one comes back to it;
        // the bound only guards against a fault.
        for (std::size_t steps = 0; steps <= edges && next[edge] != kNone; ++steps) {
            ring.push_back(crossing(edge));
            const std::size_t to = next[edge];
            next[edge] = kNone;
            edge = to;
        }
        if (ring.size() >= 3) rings.push_back(std::move(ring));
    }
    return rings;
}

}  // namespace skm
