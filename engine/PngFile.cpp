/*
 * Writes tightly packed 8-bit RGB rows to a PNG file, returning false with a message that starts
 * with the path when a step fails.
 */
#include "engine/PngFile.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool WritePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb,
              std::string& error) {
    // Widened before multiplying, so large sizes do not overflow int; extra bytes are accepted and
    // ignored.
    if (width <= 0 || height <= 0 ||
        rgb.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        error = path + ": no picture to write";
        return false;
    }
    // libpng's simplified API opens the file itself, and says little when it
    // cannot; open it here to report why.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const bool written =
        png_image_write_to_stdio(&image, file, 0, rgb.data(), width * 3, nullptr) != 0;
    // Closed even after a failed write, to release the file; closing also flushes buffered bytes,
    // so a full disk may show only here.
    const bool closed = std::fclose(file) == 0;
    if (!written) {
        error = path + ": " + image.message;
        return false;
    }
    if (!closed) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
