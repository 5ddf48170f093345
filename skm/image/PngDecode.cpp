#include "skm/image/PngDecode.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace skm {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The bytes handed to libpng at a time, and how far past the last row it
// is read to find the end chunk. A picture whose rows are in is whole once
// the end is found, or once that much more is read without it: what comes
// after (compressed data past the rows, trailing chunks) is never read, so
// a small picture is quick to read whatever follows it. One whose file
// ends first has lost its end.
constexpr std::size_t kPiece = 8 << 10;
constexpr std::size_t kPastTheRows = 32 << 10;

// A source that says it gave more than it was asked for has written past
// the piece, or is wrong about it: nothing it gave can be trusted.
constexpr const char* kOverfilled = "its source gave more bytes than it was asked for";

// libpng's words for what went wrong, shortened to what a user can act on.
std::string Reason(const std::string& message) {
    if (message.find("Not enough") != std::string::npos ||
        message.find("unexpected end") != std::string::npos ||
        message.find("Read Error") != std::string::npos ||
        message.find("read beyond") != std::string::npos) {
        return "the file ends before the picture does (" + message + ")";
    }
    return "not a readable PNG file (" + message + ")";
}

// What the progressive reader's callbacks fill in.
struct Decoding {
    char message[160] = {};  // libpng's error; a plain array, as libpng jumps past its setter
    bool tooLarge = false;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int lastPass = 0;  // the last interlace pass that carries rows (0 when not interlaced)
    bool rowsIn = false;
    bool ended = false;  // the end chunk read
    Image image;
};

Decoding& StateOf(png_structp png) { return *static_cast<Decoding*>(png_get_progressive_ptr(png)); }

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    auto* decoding = static_cast<Decoding*>(png_get_error_ptr(png));
    std::snprintf(decoding->message, sizeof decoding->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The header is in: the size is checked before a pixel is read, and the
// rows are asked for as 8-bit ARGB words in the sRGB encoding, the way
// libpng's simplified reader gives them (16-bit samples taken as linear
// light, as that reader takes them where the file does not say).
void OnInfo(png_structp png, png_infop info) {
    Decoding& d = StateOf(png);
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &d.width, &d.height, &depth, &colour, &interlace, nullptr, nullptr);
    if (d.width > static_cast<png_uint_32>(kMaxImageSide) ||
        d.height > static_cast<png_uint_32>(kMaxImageSide)) {
        d.tooLarge = true;
        png_error(png, "too large");
    }
    const bool alpha =
        (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, depth == 16 ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
    if (depth == 16) png_set_scale_16(png);
        // ARGB words are B, G, R, A in memory on a little-endian machine.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (!alpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_set_bgr(png);
#else
    if (!alpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_BEFORE);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    if (alpha) png_set_swap_alpha(png);
#endif
    if (interlace != PNG_INTERLACE_NONE) {
        png_set_interlace_handling(png);
        for (int pass = 0; pass < 7; ++pass) {
            if (PNG_PASS_COLS(d.width, pass) > 0 && PNG_PASS_ROWS(d.height, pass) > 0) {
                d.lastPass = pass;
            }
        }
    }
    png_read_update_info(png, info);
    d.image.width = static_cast<int>(d.width);
    d.image.height = static_cast<int>(d.height);
    d.image.pixels.assign(static_cast<std::size_t>(d.width) * d.height, 0);
}

// A row of a pass, combined into the picture.
void OnRow(png_structp png, png_bytep row, png_uint_32 number, int pass) {
    Decoding& d = StateOf(png);
    if (d.rowsIn || number >= d.height) return;
    auto* into = reinterpret_cast<png_bytep>(d.image.pixels.data() +
                                             static_cast<std::size_t>(number) * d.width);
    png_progressive_combine_row(png, into, row);
    d.rowsIn = number + 1 == d.height && pass == d.lastPass;
}

void OnEnd(png_structp png, png_infop) { StateOf(png).ended = true; }

// Hands libpng one piece; false when it gave up on the file.
bool Feed(png_structp png, png_infop info, const unsigned char* data, std::size_t size) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_process_data(png, info, const_cast<png_bytep>(data), size);
    return true;
}

}  // namespace

bool DecodePng(std::span<const unsigned char> bytes, Image& image, std::string& error,
               std::size_t* bytesRead) {
    std::size_t at = 0;
    const auto source = [&](unsigned char* into, std::size_t size) {
        const std::size_t n = std::min(size, bytes.size() - at);
        if (n > 0) std::memcpy(into, bytes.data() + at, n);
        at += n;
        return n;
    };
    return DecodePngFrom(source, image, error, bytesRead);
}

bool DecodePngFrom(const PngSource& source, Image& image, std::string& error,
                   std::size_t* bytesRead) {
    std::vector<unsigned char> piece(kPiece);
    std::size_t read = source(piece.data(), piece.size());
    if (read > piece.size()) {
        error = kOverfilled;
        return false;
    }
    if (bytesRead != nullptr) *bytesRead = read;
    if (read < sizeof kSignature || std::memcmp(piece.data(), kSignature, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    Decoding d;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, OnError, OnWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "not enough memory to read it";
        return false;
    }
    png_set_benign_errors(png, 1);
    png_set_progressive_read_fn(png, &d, OnInfo, OnRow, OnEnd);
    std::size_t rowsAt = 0;  // what was read when the rows were in
    bool fed = true;
    bool whole = false;
    for (std::size_t size = read;;) {
        fed = Feed(png, info, piece.data(), size);
        if (d.rowsIn && rowsAt == 0) rowsAt = read;
        whole = fed && d.rowsIn && (d.ended || read - rowsAt >= kPastTheRows);
        if (!fed || whole || size < piece.size()) break;
        size = source(piece.data(), piece.size());
        if (size > piece.size()) {
            png_destroy_read_struct(&png, &info, nullptr);
            error = kOverfilled;
            return false;
        }
        read += size;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (bytesRead != nullptr) *bytesRead = read;
    if (whole) {
        image = std::move(d.image);
        return true;
    }
    if (d.tooLarge) {
        error = std::to_string(d.width) + " x " + std::to_string(d.height) +
                " pixels, more than the limit of " + std::to_string(kMaxImageSide) + " a side";
        return false;
    }
    if (!fed) {
        error = Reason(d.message);
        return false;
    }
    error = "the file ends before the picture does";
    return false;
}

}  // namespace skm
