/*
 * Encodes one RGB picture to PNG in memory through libpng's simplified API, then hands the
 * finished bytes to an atomic file write.
 */
#include "viewer/record/PngFile.h"

#include <png.h>

#include <vector>

#include "skm/io/AtomicWrite.h"

namespace skm {

bool WritePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb,
              std::string& error) {
    // The sides are checked first, so the casts to size_t never see a negative number; a 4 x 2
    // picture needs at least 24 bytes.
    if (width <= 0 || height <= 0 ||
        rgb.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        error = path + ": no picture to write";
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // Encoded in memory first, so that the file is written whole or not at
    // all, and a failed write says the system's reason.
    png_alloc_size_t size = 0;
    // With a null buffer this call only reports the size needed; the second one fills a buffer of
    // that size.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), width * 3, nullptr) == 0) {
        error = path + ": " + image.message;
        return false;
    }
    std::vector<char> encoded(size);
    if (png_image_write_to_memory(&image, encoded.data(), &size, 0, rgb.data(), width * 3,
                                  nullptr) == 0) {
        error = path + ": " + image.message;
        return false;
    }
    std::string reason;
    if (!WriteFileAtomically(path, {encoded.data(), size}, reason)) {
        error = path + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace skm
