#pragma once

#include <cstdint>

namespace skm {

// How a triangle's colours meet the screen's: laid over them by alpha, or
// added to them (glows, light).
enum class DrawBlend : std::uint8_t { Normal, Additive };

}  // namespace skm
