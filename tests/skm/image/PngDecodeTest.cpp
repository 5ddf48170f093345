#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "skm/image/PngDecode.h"

using namespace skm;

namespace {

using Bytes = std::vector<unsigned char>;

// What a test picture is made of, for libpng's writer.
struct Kind {
    int colour;
    int depth;
    bool interlaced = false;
    bool transparent = false;  // a tRNS chunk
    double gamma = 0.0;        // a gAMA chunk's file gamma, if not 0
    bool srgb = false;         // an sRGB chunk
};

void Append(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void Flush(png_structp) {}

// A `width` x `height` PNG of `kind`, its samples a pattern that varies by
// pixel and channel. Empty if libpng refused it.
Bytes MakePng(const Kind& kind, int width, int height, int level = Z_DEFAULT_COMPRESSION) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, Append, Flush);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 kind.depth, kind.colour,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const int levels = 1 << kind.depth;
    if (kind.colour == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256];
        png_byte alpha[256];
        for (int i = 0; i < levels; ++i) {
            palette[i] = {static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i * 11),
                          static_cast<png_byte>(i * 5 + 3)};
            alpha[i] = static_cast<png_byte>(255 - i * 13);
        }
        png_set_PLTE(png, info, palette, levels);
        if (kind.transparent) png_set_tRNS(png, info, alpha, levels / 2 + 1, nullptr);
    } else if (kind.transparent) {
        png_color_16 key{};
        key.gray = key.red = static_cast<png_uint_16>(levels - 1);
        key.green = key.blue = 0;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (kind.gamma != 0.0) png_set_gAMA(png, info, kind.gamma);
    if (kind.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<Bytes> rows(static_cast<std::size_t>(height), Bytes(rowBytes));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; ++y) {
        Bytes& row = rows[static_cast<std::size_t>(y)];
        const int samples = width * channels;
        for (int s = 0; s < samples; ++s) {
            const unsigned value = static_cast<unsigned>(s * 7919 + y * 104729 + s * y * 31);
            const unsigned sample = kind.colour == PNG_COLOR_TYPE_PALETTE
                                        ? value % static_cast<unsigned>(levels)
                                        : value & static_cast<unsigned>(levels - 1);
            if (kind.depth == 16) {
                row[2 * static_cast<std::size_t>(s)] = static_cast<unsigned char>(sample >> 8);
                row[2 * static_cast<std::size_t>(s) + 1] = static_cast<unsigned char>(sample);
            } else if (kind.depth == 8) {
                row[static_cast<std::size_t>(s)] = static_cast<unsigned char>(sample);
            } else {
                const int per = 8 / kind.depth;
                const int shift = 8 - kind.depth * (s % per + 1);
                row[static_cast<std::size_t>(s / per)] |=
                    static_cast<unsigned char>(sample << shift);
            }
        }
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The picture as libpng's simplified reader gives it, in the same words.
bool Reference(const Bytes& bytes, Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) return false;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    png.format = PNG_FORMAT_BGRA;
#else
    png.format = PNG_FORMAT_ARGB;
#endif
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.assign(static_cast<std::size_t>(png.width) * png.height, 0);
    const bool read = png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return read;
}

// Every colour type at every depth it has, plain and interlaced, with and
// without transparency and gamma, at sizes that leave interlace passes
// empty: each pixel what libpng's simplified reader makes of the plain file
// (an interlaced picture is the same pixels; that reader mixes up the rows
// of interlaced 16-bit ones).
TEST(PngDecodeTest, EveryKindOfPngDecodesAsLibpngsOwnReaderHasIt) {
    const struct {
        int colour;
        std::vector<int> depths;
    } types[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
        {PNG_COLOR_TYPE_RGB, {8, 16}},           {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
    };
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {5, 3}, {17, 11}};
    int checked = 0;
    for (const auto& type : types) {
        for (const int depth : type.depths) {
            for (const bool interlaced : {false, true}) {
                const bool keyed = (type.colour & PNG_COLOR_MASK_ALPHA) == 0;
                for (const Kind kind : {Kind{type.colour, depth, interlaced},
                                        Kind{type.colour, depth, interlaced, keyed},
                                        Kind{type.colour, depth, interlaced, false, 1.0},
                                        Kind{type.colour, depth, interlaced, false, 0.6},
                                        Kind{type.colour, depth, interlaced, false, 0.0, true}}) {
                    for (const auto& [width, height] : sizes) {
                        const std::string what =
                            "colour " + std::to_string(kind.colour) + ", depth " +
                            std::to_string(depth) + (interlaced ? ", interlaced" : "") +
                            (kind.transparent ? ", tRNS" : "") + ", gamma " +
                            std::to_string(kind.gamma) + (kind.srgb ? ", sRGB" : "") + ", " +
                            std::to_string(width) + " x " + std::to_string(height);
                        const Bytes bytes = MakePng(kind, width, height);
                        ASSERT_FALSE(bytes.empty()) << what;
                        Kind plain = kind;
                        plain.interlaced = false;
                        Image expected;
                        ASSERT_TRUE(Reference(MakePng(plain, width, height), expected)) << what;
                        Image decoded;
                        std::string error;
                        std::size_t read = 0;
                        ASSERT_TRUE(DecodePng(bytes, decoded, error, &read))
                            << what << ": " << error;
                        EXPECT_EQ(decoded.width, width) << what;
                        EXPECT_EQ(decoded.height, height) << what;
                        EXPECT_EQ(decoded.pixels, expected.pixels) << what;
                        EXPECT_LE(read, bytes.size()) << what;
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_EQ(checked, 15 * 2 * 5 * 6);
}

// PNG chunks, as the format lays them out.
void Chunk(Bytes& out, const char* type, const Bytes& data) {
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(length >> shift));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(crc >> shift));
}

Bytes Deflate(const Bytes& data, std::size_t zeros) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size() + zeros)) + 64);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    EXPECT_EQ(deflate(&z, Z_NO_FLUSH), Z_OK);
    const Bytes block(1 << 20, 0);
    for (std::size_t left = zeros; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        z.next_in = const_cast<Bytef*>(block.data());
        z.avail_in = static_cast<uInt>(n);
        EXPECT_EQ(deflate(&z, Z_NO_FLUSH), Z_OK);
        left -= n;
    }
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A 4 x 4 RGBA picture whose pixel data is followed by far more than it:
// compressed zeros that inflate to 256 MiB, raw bytes after the
// compressed stream, or a run of further IDAT chunks. Decoding reads up to
// the last row and some tens of kilobytes past it, not the rest.
TEST(PngDecodeTest, ReadingStopsOnceTheRowsAreIn) {
    constexpr int kSide = 4;
    Bytes rows;
    for (int y = 0; y < kSide; ++y) {
        rows.push_back(0);  // no filter
        for (int x = 0; x < kSide * 4; ++x) rows.push_back(static_cast<unsigned char>(x * 16 + y));
    }
    Bytes header;
    for (const std::uint32_t side : {kSide, kSide}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<unsigned char>(side >> shift));
    }
    header.insert(header.end(), {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0});
    const auto png = [&](const std::vector<Bytes>& idats) {
        Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Chunk(out, "IHDR", header);
        for (const Bytes& idat : idats) Chunk(out, "IDAT", idat);
        Chunk(out, "IEND", {});
        return out;
    };
    const Bytes alone = png({Deflate(rows, 0)});
    Bytes raw = Deflate(rows, 0);
    raw.resize(raw.size() + (8u << 20), 0);
    std::vector<Bytes> many = {Deflate(rows, 0)};
    many.resize(1 + 4096, Bytes(2048, 0));
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"compressed zeros after the rows", png({Deflate(rows, std::size_t{256} << 20)})},
        {"raw zeros after the compressed stream", png({raw})},
        {"8 MiB of further IDAT chunks", png(many)},
    };
    Image expected;
    ASSERT_TRUE(Reference(alone, expected));
    const std::size_t bound = alone.size() + (48u << 10);
    for (const auto& c : cases) {
        ASSERT_GT(c.bytes.size(), 4 * bound) << c.what;
        Image decoded;
        std::string error;
        std::size_t read = 0;
        ASSERT_TRUE(DecodePng(c.bytes, decoded, error, &read)) << c.what << ": " << error;
        EXPECT_EQ(decoded.pixels, expected.pixels) << c.what;
        EXPECT_LE(read, bound) << c.what << ": " << read << " of " << c.bytes.size()
                               << " bytes read";

        // Pulled from a source, as a file is read: no more is asked of it.
        std::size_t given = 0;
        int calls = 0;
        const PngSource source = [&](unsigned char* into, std::size_t size) {
            const std::size_t n = std::min(size, c.bytes.size() - given);
            std::memcpy(into, c.bytes.data() + given, n);
            given += n;
            ++calls;
            return n;
        };
        Image pulled;
        ASSERT_TRUE(DecodePngFrom(source, pulled, error, &read)) << c.what << ": " << error;
        EXPECT_EQ(pulled.pixels, expected.pixels) << c.what;
        EXPECT_EQ(read, given) << c.what;
        EXPECT_LE(given, bound) << c.what << ": " << calls << " reads";
    }
}

// Cut anywhere, even after its last row, a picture is refused: a file that
// ends before its end chunk has lost something. Never a crash, or a picture
// with rows made up.
TEST(PngDecodeTest, APictureCutShortIsRefused) {
    const Bytes whole = MakePng({PNG_COLOR_TYPE_RGB_ALPHA, 8, true}, 40, 30);
    Image image;
    image.width = 7;
    for (std::size_t cut = 8; cut < whole.size(); ++cut) {
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        std::string error;
        EXPECT_FALSE(DecodePng(part, image, error)) << cut;
        EXPECT_FALSE(error.empty()) << cut;
    }
    EXPECT_EQ(image.width, 7) << "a failure leaves the image as it was";
    std::string error;
    const Bytes headerOnly(whole.begin(), whole.begin() + 60);
    EXPECT_FALSE(DecodePng(headerOnly, image, error));
    EXPECT_EQ(error, "the file ends before the picture does");
}

}  // namespace

// A source that says it gave more than it was asked for, on its first call
// or a later one, stops the decoding: the count cannot be trusted, and
// reading that far would run past the piece it was given.
TEST(PngDecodeTest, ASourceThatClaimsMoreThanAskedIsRefused) {
    const Bytes whole = MakePng({PNG_COLOR_TYPE_RGB_ALPHA, 8, true}, 300, 200);
    for (const int liarCall : {1, 2}) {
        std::size_t given = 0;
        int calls = 0;
        const PngSource source = [&](unsigned char* into, std::size_t size) {
            const std::size_t n = std::min(size, whole.size() - given);
            std::memcpy(into, whole.data() + given, n);
            given += n;
            return ++calls == liarCall ? size + 4096 : n;
        };
        Image image;
        image.width = 7;
        std::string error;
        EXPECT_FALSE(DecodePngFrom(source, image, error)) << liarCall;
        EXPECT_EQ(error, "its source gave more bytes than it was asked for") << liarCall;
        EXPECT_EQ(image.width, 7) << liarCall;
    }
}
