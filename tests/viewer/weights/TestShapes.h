#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "viewer/weights/BoneHeat.h"
#include "viewer/weights/MeshNeighbours.h"
#include "viewer/weights/VertexWeights.h"
#include "viewer/weights/WeightShape.h"

namespace skm::test {

// A grid of square cells of side `cell` from (0, 0), `columns` by `rows`,
// each split into two triangles, keeping the cells whose centre `inside`
// takes; vertices of no kept cell are left out.
inline WeightShape GridShape(int columns, int rows, float cell,
                             const std::function<bool(float, float)>& inside,
                             std::vector<std::vector<Point2D>> outline = {}) {
    WeightShape shape;
    shape.outline = std::move(outline);
    std::vector<int> index(static_cast<std::size_t>((columns + 1) * (rows + 1)), -1);
    const auto vertex = [&](int x, int y) {
        int& i = index[static_cast<std::size_t>(y * (columns + 1) + x)];
        if (i < 0) {
            i = static_cast<int>(shape.positions.size());
            shape.positions.push_back({x * cell, y * cell});
        }
        return i;
    };
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            if (!inside((x + 0.5f) * cell, (y + 0.5f) * cell)) continue;
            const int a = vertex(x, y), b = vertex(x + 1, y), c = vertex(x + 1, y + 1),
                      d = vertex(x, y + 1);
            // Diagonals alternate, so that no direction is favoured.
            if ((x + y) % 2 == 0) {
                shape.triangles.push_back({{a, b, c}});
                shape.triangles.push_back({{a, c, d}});
            } else {
                shape.triangles.push_back({{a, b, d}});
                shape.triangles.push_back({{b, c, d}});
            }
        }
    }
    return shape;
}

inline bool InBox(float x, float y, float x0, float y0, float x1, float y1) {
    return x > x0 && x < x1 && y > y0 && y < y1;
}

inline std::vector<Point2D> Box(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

struct WeighedShape {
    std::string name;
    WeightShape shape;
    std::vector<BoneSegment> bones;
};

// Two arms up from a base, a gap of one unit between them; each arm's bones
// lie off its middle, so that the top of the left arm lies nearer the right
// arm's bones than its own.
inline WeighedShape TwoArms() {
    const auto inside = [](float x, float y) {
        return InBox(x, y, 0, 0, 7, 2) || InBox(x, y, 0, 2, 3, 9) || InBox(x, y, 4, 2, 7, 9);
    };
    std::vector<std::vector<Point2D>> outline = {
        {{0, 0}, {7, 0}, {7, 9}, {4, 9}, {4, 2}, {3, 2}, {3, 9}, {0, 9}}};
    return {"two-arms",
            GridShape(28, 36, 0.25f, inside, outline),
            {{{0.75f, 1}, {6.25f, 1}},
             {{0.75f, 1}, {0.75f, 4}},
             {{0.75f, 4}, {0.75f, 6}},
             {{4.25f, 1}, {4.25f, 5}},
             {{4.25f, 5}, {4.25f, 8.5f}}}};
}

// The bones of TwoArms's left arm and of its right arm.
inline constexpr std::size_t kLeftArmBones[] = {1, 2};
inline constexpr std::size_t kRightArmBones[] = {3, 4};

// An O: a square with a square hole, bones around three of its sides.
inline WeighedShape LetterO() {
    const auto inside = [](float x, float y) {
        return InBox(x, y, 0, 0, 6, 6) && !InBox(x, y, 2, 2, 4, 4);
    };
    return {"letter-with-hole",
            GridShape(24, 24, 0.25f, inside, {Box(0, 0, 6, 6), Box(2, 2, 4, 4)}),
            {{{1, 1}, {5, 1}}, {{5, 1}, {5, 5}}, {{5, 5}, {1, 5}}}};
}

inline WeighedShape TwoIslands() {
    const auto inside = [](float x, float y) {
        return InBox(x, y, 0, 0, 2, 2) || InBox(x, y, 3, 0, 5, 2);
    };
    return {"two-islands",
            GridShape(20, 8, 0.25f, inside, {Box(0, 0, 2, 2), Box(3, 0, 5, 2)}),
            {{{0.5f, 1}, {1.5f, 1}}, {{3.5f, 1}, {4.5f, 1}}, {{4, 0.5f}, {4, 1.5f}}}};
}

// A disc clipped from the grid, with no outline: its mesh's boundary is.
inline WeighedShape Disc() {
    const auto inside = [](float x, float y) { return std::hypot(x - 3.0f, y - 3.0f) < 2.9f; };
    return {"disc", GridShape(24, 24, 0.25f, inside), {{{1.5f, 3}, {3, 3}}, {{3, 3}, {4.5f, 3}}}};
}

inline WeighedShape ThinStroke() {
    const auto inside = [](float x, float y) { return InBox(x, y, 0, 0, 8, 0.5f); };
    return {"thin-stroke",
            GridShape(32, 2, 0.25f, inside, {Box(0, 0, 8, 0.5f)}),
            {{{0.25f, 0.25f}, {4, 0.25f}}, {{4, 0.25f}, {7.75f, 0.25f}}}};
}

// The most any vertex off the bones differs from the mean of its
// neighbours, over every bone.
inline double Roughness(const WeighedShape& s, const VertexWeights& w) {
    const MeshNeighbours n = FindNeighbours(w.vertices, s.shape.triangles);
    double worst = 0.0;
    for (std::size_t v = 0; v < w.vertices; ++v) {
        bool onBone = false;
        for (const BoneSegment& bone : s.bones) {
            onBone = onBone || SegmentDistance(s.shape.positions[v], bone) < 1e-4;
        }
        if (onBone || n.Of(v).empty()) continue;
        for (std::size_t b = 0; b < w.bones; ++b) {
            double mean = 0.0;
            for (const std::uint32_t u : n.Of(v)) mean += w.At(u, b);
            mean /= static_cast<double>(n.Of(v).size());
            worst = std::max(worst, std::abs(w.At(v, b) - mean));
        }
    }
    return worst;
}

inline std::vector<WeighedShape> TestShapes() {
    return {TwoArms(), LetterO(), TwoIslands(), Disc(), ThinStroke()};
}

}  // namespace skm::test
