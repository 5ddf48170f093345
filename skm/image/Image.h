#pragma once

#include <cstdint>
#include <vector>

namespace skm {

// A picture in memory: ARGB words (0xAARRGGBB), row by row from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

}  // namespace skm
