#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "skm/Export.h"
#include "skm/image/Image.h"

namespace skm {

// The largest picture read, in pixels a side: a small file can decompress
// to gigabytes, so the size is checked from the header before any pixel.
inline constexpr int kMaxImageSide = 4096;

// Decodes PNG bytes, any colour type and depth, into `image`. On false
// `error` says why in a few words ("not a PNG file", "the file ends before
// the picture does", "5000 x 20 pixels, more than 4096 a side") and `image`
// is left as it was. Reading stops soon after the last row: at the end
// chunk, or some tens of kilobytes on where it is further away, so what
// follows the pixels (more compressed data, trailing chunks) costs nothing.
// `bytesRead`, if given, is set to how many of `bytes` were read.
SKM_EXPORT bool DecodePng(std::span<const unsigned char> bytes, Image& image, std::string& error,
                          std::size_t* bytesRead = nullptr);

// Where the bytes come from, read as they are needed: it fills `size`
// bytes at `into` and says how many, fewer only at the end (or where it
// failed, which it keeps to say itself). A count above `size` is a fault
// of the source: the decoding stops there and fails, in every build.
using PngSource = std::function<std::size_t(unsigned char* into, std::size_t size)>;

// DecodePng of the bytes `source` gives: no more is asked of it than the
// picture takes, so a file need not be read whole.
SKM_EXPORT bool DecodePngFrom(const PngSource& source, Image& image, std::string& error,
                              std::size_t* bytesRead = nullptr);

}  // namespace skm
