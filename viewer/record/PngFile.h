#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace skm {

// Writes `rgb` (rows of `width` red, green, blue bytes, top row first) to a
// PNG file; on failure false, and `error` says why.
bool WritePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb,
              std::string& error);

}  // namespace skm
