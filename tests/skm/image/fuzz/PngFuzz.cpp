// libFuzzer target: any bytes as a rig's image. Decoding ends in a picture
// within the size limit, with a pixel for every place, or in a few words of
// error and the picture untouched; never a crash, a leak or undefined
// behaviour.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "skm/image/PngDecode.h"

using namespace skm;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Image image;
    image.width = -1;
    std::string error;
    if (!DecodePng(std::span<const unsigned char>(data, size), image, error)) {
        Require(!error.empty() && error.find('\n') == std::string::npos);
        Require(image.width == -1 && image.pixels.empty());
        return 0;
    }
    Require(image.width >= 1 && image.width <= kMaxImageSide);
    Require(image.height >= 1 && image.height <= kMaxImageSide);
    Require(image.pixels.size() ==
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    return 0;
}
