/*
 * Turns bone indices and skinning weights into packed colours for vertex squares. Each vertex
 * blends the colours of the bones that drive it, and a list is built by doing this vertex by
 * vertex, so result i belongs to vertex i. Nothing is cached or shared between calls.
 */
#include "viewer/app/WeightColours.h"

#include <algorithm>
#include <cmath>

namespace skm {

namespace {

constexpr std::uint32_t kNoInfluence = 0xFF808080;
constexpr double kGoldenAngleDegrees = 137.50776405003785;

std::uint32_t Pack(double r, double g, double b) {
    // NaN, from a NaN weight, counts as 0.
    const auto channel = [](double v) {
        // Clamping before rounding keeps each channel within its 8 bits, so a large sum cannot
        // spill into the channel above.
        return static_cast<std::uint32_t>(std::lround(v > 0.0 ? std::min(v, 255.0) : 0.0));
    };
    return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

}  // namespace

std::uint32_t BoneColour(std::size_t bone) {
    // Hue around the circle, saturation 0.7, full value.
    const double hue = std::fmod(static_cast<double>(bone) * kGoldenAngleDegrees, 360.0) / 60.0;
    // Bone 1 has hue 137.5 / 60 = 2.29, so case 2 gives red 77, green 255, blue 129.
    const double chroma = 0.7 * 255.0;
    const double x = chroma * (1.0 - std::fabs(std::fmod(hue, 2.0) - 1.0));
    const double low = 255.0 - chroma;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue)) {
        case 0:
            r = chroma, g = x;
            break;
        case 1:
            r = x, g = chroma;
            break;
        case 2:
            g = chroma, b = x;
            break;
        case 3:
            g = x, b = chroma;
            break;
        case 4:
            r = x, b = chroma;
            break;
        default:
            r = chroma, b = x;
            break;
    }
    return Pack(r + low, g + low, b + low);
}

std::uint32_t WeightColour(const MeshVertex& vertex) {
    const std::int32_t count = std::clamp(vertex.influenceCount, std::int32_t{0}, std::int32_t{4});
    if (count == 0) return kNoInfluence;
    double r = 0, g = 0, b = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        // A negative index would become a huge bone number when cast. Its weight is dropped
        // without rescaling the others, so a vertex with only such slots comes out black, not
        // grey.
        if (vertex.boneIndex[k] < 0) continue;
        const std::uint32_t c = BoneColour(static_cast<std::size_t>(vertex.boneIndex[k]));
        const double w = vertex.weight[k];
        // Half bone 0 (255, 77, 77) and half bone 1 (77, 255, 129) give (166, 166, 103).
        r += w * static_cast<double>(c >> 16 & 0xFF);
        g += w * static_cast<double>(c >> 8 & 0xFF);
        b += w * static_cast<double>(c & 0xFF);
    }
    return Pack(r, g, b);
}

std::vector<std::uint32_t> WeightColours(std::span<const MeshVertex> vertices) {
    std::vector<std::uint32_t> colours;
    colours.reserve(vertices.size());
    for (const MeshVertex& v : vertices) colours.push_back(WeightColour(v));
    return colours;
}

}  // namespace skm
