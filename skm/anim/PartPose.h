#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "skm/Export.h"
#include "skm/skeleton/Matrix2D.h"

namespace skm {

// A part as a clip's part timelines need it: its run of the mesh's
// vertices, and its look at rest.
struct PartRest {
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t tint = 0xFFFFFFFF;
    std::int32_t image = -1;  // -1: not shown
};

// What a clip sets of a rig's parts at one moment: each part's tint and
// the image it shows (-1: none), and an offset for every vertex of the
// mesh (0 where no deform moves it).
struct PartsPose {
    std::vector<std::uint32_t> tints;
    std::vector<std::int32_t> images;
    std::vector<Point2D> offsets;
    // The parts by index in the order they are drawn (at rest, 0, 1, 2, ...).
    std::vector<std::int32_t> order;
    // Whether any offset may be other than 0, so that a rig no clip deforms
    // is skinned as though it had no offsets at all.
    bool deformed = false;
};

// The parts at rest, sized for them and for a mesh of `vertexCount`
// vertices: the only call here that allocates.
SKM_EXPORT void RestParts(std::span<const PartRest> parts, std::size_t vertexCount, PartsPose& out);

// One tint's channels from `from` to `to` at `weight`, each rounded to the
// nearest and held within 0 to 255.
SKM_EXPORT std::uint32_t MixTint(std::uint32_t from, std::uint32_t to, float weight);

// from + (to - from) x weight: tints channel by channel, rounded, and
// offsets value by value (`from`'s own at 0 and `to`'s at 1); the images
// and the draw order are `to`'s from the first moment, since a picture
// cannot be half shown, nor half in front. All three must be sized alike
// (RestParts for the same parts and mesh): otherwise it returns false and
// writes nothing.
SKM_EXPORT bool MixParts(const PartsPose& from, const PartsPose& to, float weight, PartsPose& out);

}  // namespace skm
