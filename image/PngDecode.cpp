#include "image/PngDecode.h"

#include <png.h>

#include <cstring>

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libpng's words for what went wrong, shortened to what a user can act on.
std::string Reason(const png_image& png) {
    const std::string message = png.message;
    if (message.find("Not enough image data") != std::string::npos ||
        message.find("unexpected end") != std::string::npos ||
        message.find("Read Error") != std::string::npos ||
        message.find("read beyond") != std::string::npos) {
        return "the file ends before the picture does (" + message + ")";
    }
    return "not a readable PNG file (" + message + ")";
}

}  // namespace

bool DecodePng(std::span<const unsigned char> bytes, Image& image, std::string& error) {
    if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
        error = Reason(png);
        png_image_free(&png);
        return false;
    }
    if (png.width > static_cast<png_uint_32>(kMaxImageSide) ||
        png.height > static_cast<png_uint_32>(kMaxImageSide)) {
        error = std::to_string(png.width) + " x " + std::to_string(png.height) +
                " pixels, more than the limit of " + std::to_string(kMaxImageSide) + " a side";
        png_image_free(&png);
        return false;
    }
    // ARGB words are B, G, R, A in memory on a little-endian machine.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    png.format = PNG_FORMAT_BGRA;
#else
    png.format = PNG_FORMAT_ARGB;
#endif
    Image decoded;
    decoded.width = static_cast<int>(png.width);
    decoded.height = static_cast<int>(png.height);
    decoded.pixels.resize(static_cast<std::size_t>(png.width) * png.height);
    if (png_image_finish_read(&png, nullptr, decoded.pixels.data(),
                              static_cast<png_int_32>(png.width * 4), nullptr) == 0) {
        error = Reason(png);
        png_image_free(&png);
        return false;
    }
    // A warning is not a failure, but a picture with its end missing comes
    // back as one where libpng fills in the rest.
    if ((png.warning_or_error & PNG_IMAGE_WARNING) != 0 &&
        std::strstr(png.message, "Not enough image data") != nullptr) {
        error = Reason(png);
        return false;
    }
    image = std::move(decoded);
    return true;
}
