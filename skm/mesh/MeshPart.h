#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "skm/mesh/DrawBlend.h"

namespace skm {

// Where a vertex lies on its part's picture: 0 to 1 across the region the
// part shows, from its left and from its top.
struct TexCoord {
    float u;
    float v;
};

// A rectangle of an image, in its pixels from the top left.
struct ImageRegion {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A piece of the mesh drawn with a picture on it, in its turn: later parts
// lie on top. Its vertices and triangles are runs of the mesh's own, and it
// shows one image, or a region of it, tinted.
struct MeshPart {
    std::string name;
    std::int32_t image = 0;  // which of the rig's images
    bool hasRegion = false;  // false: the whole image
    ImageRegion region;
    std::uint32_t tint = 0xFFFFFFFF;  // ARGB, multiplying the image's colours
    DrawBlend blend = DrawBlend::Normal;
    bool hidden = false;     // not drawn until a clip shows an image on it
    std::int32_t bone = -1;  // every vertex bound whole to this bone, or -1
    std::uint32_t firstVertex = 0;
    std::vector<TexCoord> uv;  // one per vertex of the part
    std::uint32_t firstTriangle = 0;
    std::uint32_t triangleCount = 0;
};

}  // namespace skm
