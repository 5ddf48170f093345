/*
 * Records short clips through CAnimatedPicture and reads them back with the WebP and GIF libraries
 * to check pixels, timing, repeatability, memory and errors. Record takes a picture through Begin,
 * AddFrame for each frame, and Finish, then hands back the path; Read loads the file and
 * DecodeWebP or DecodeGif turns its bytes into RGB frames. Every test works in a folder of its
 * own, which the fixture makes and removes.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>
#include <webp/demux.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "viewer/record/AnimatedPicture.h"

using namespace skm;

namespace {

namespace fs = std::filesystem;

// The drawing and decoding helpers share this size, so both decoders take it for granted that a
// file's frames are 64 x 48.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

using Frame = std::vector<std::uint8_t>;

// A frame of three colours with a square that moves; or, `rich`, a gradient
// of thousands of colours.
Frame Drawn(int i, bool rich = false) {
    Frame rgb(kWidth * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &rgb[static_cast<std::size_t>((y * kWidth + x) * 3)];
            if (rich) {
                // Red and green alone tell every pixel apart, as x * 4 stays within 252 and y * 5
                // within 235. That makes 64 * 48 = 3072 colours, far more than the 256 a GIF
                // palette can hold.
                p[0] = static_cast<std::uint8_t>(x * 4 + i);
                p[1] = static_cast<std::uint8_t>(y * 5);
                p[2] = static_cast<std::uint8_t>((x * y) & 0xFF);
            } else {
                // The square moves four pixels a frame: x 0 to 9 in frame 0, 4 to 13 in frame 1.
                // It ends at y 19, clear of the band that starts at y 41, so the colours stay at
                // black, white and cyan.
                const bool square = x >= 4 * i && x < 4 * i + 10 && y >= 10 && y < 20;
                p[0] = square ? 255 : 0;
                p[1] = square ? 255 : (y > 40 ? 255 : 0);
                p[2] = y > 40 ? 255 : (square ? 255 : 0);
            }
        }
    }
    return rgb;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

class AnimatedPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        folder = fs::temp_directory_path() /
                 ("record-test-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Record(const char* name, const std::vector<Frame>& frames, int fps = 30) {
        const std::string path = (folder / name).string();
        CAnimatedPicture picture;
        std::string error;
        // EXPECT is used because ASSERT needs a function that returns void. A failed step is
        // reported, yet the path still comes back and the caller goes on to read it.
        EXPECT_TRUE(picture.Begin(path, kWidth, kHeight, fps, error)) << error;
        for (const Frame& f : frames) EXPECT_TRUE(picture.AddFrame(f, error)) << error;
        EXPECT_TRUE(picture.Finish(error)) << error;
        return path;
    }

    fs::path folder;
};

// Every frame back as it went in (WebP is lossless), shown for 1/fps each.
std::vector<Frame> DecodeWebP(const std::string& bytes, std::vector<int>& timestamps) {
    // This only points into bytes, which must outlive the decoder.
    WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    // This fills in the defaults, so it has to come before the colour mode is set.
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;  // the decoder gives only four channels
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    std::vector<Frame> frames;
    if (decoder == nullptr) return frames;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* rgba = nullptr;
        int timestamp = 0;
        // A damaged frame ends the loop early, and the caller notices by the number of frames.
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) break;
        Frame frame(kWidth * kHeight * 3);
        // The pixels belong to the decoder and are overwritten by the next frame, so they are
        // copied here, three bytes of every four, leaving out alpha.
        for (int p = 0; p < kWidth * kHeight; ++p)
            std::copy_n(rgba + 4 * p, 3, &frame[3 * static_cast<std::size_t>(p)]);
        frames.push_back(frame);
        timestamps.push_back(timestamp);
    }
    WebPAnimDecoderDelete(decoder);
    return frames;
}

// Feeds giflib from memory. UserData holds the string and the offset reached so far; near the end
// fewer bytes than asked for are returned, and then 0.
int ReadGif(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<std::pair<const std::string*, std::size_t>*>(gif->UserData);
    const int n = static_cast<int>(std::min<std::size_t>(length, in->first->size() - in->second));
    std::copy_n(in->first->data() + in->second, n, out);
    in->second += static_cast<std::size_t>(n);
    return n;
}

std::vector<Frame> DecodeGif(const std::string& bytes, std::vector<int>& delays) {
    std::pair<const std::string*, std::size_t> in{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, ReadGif, &error);
    std::vector<Frame> frames;
    if (gif == nullptr || DGifSlurp(gif) == GIF_ERROR) return frames;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // An image's own palette takes the place of the one shared by the whole file.
        const ColorMapObject* map =
            image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        Frame rgb(kWidth * kHeight * 3);
        // Each image is read as a full frame: its offset, its size and any transparent index are
        // not considered, and nothing is laid over the frame before.
        for (int p = 0; p < kWidth * kHeight; ++p) {
            const GifColorType c = map->Colors[image.RasterBits[p]];
            rgb[3 * p] = c.Red;
            rgb[3 * p + 1] = c.Green;
            rgb[3 * p + 2] = c.Blue;
        }
        frames.push_back(rgb);
        GraphicsControlBlock control;
        DGifSavedExtensionToGCB(gif, i, &control);
        delays.push_back(control.DelayTime);
    }
    DGifCloseFile(gif, &error);
    return frames;
}

TEST_F(AnimatedPictureTest, AWebPGivesBackEveryFrameExactlyAtItsTime) {
    const std::vector<Frame> frames = {Drawn(0), Drawn(1, true), Drawn(2), Drawn(3)};
    std::vector<int> timestamps;
    const auto decoded = DecodeWebP(Read(Record("clip.webp", frames)), timestamps);
    ASSERT_EQ(decoded.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(decoded[i], frames[i]) << i;
    // Each frame ends where the next begins: 33, 67, 100, 133 ms at 30 fps.
    EXPECT_EQ(timestamps, (std::vector<int>{33, 67, 100, 133}));
}

TEST_F(AnimatedPictureTest, AGifKeepsAFramesOwnColoursAndNearsTheRest) {
    const std::vector<Frame> frames = {Drawn(0), Drawn(1), Drawn(2, true)};
    std::vector<int> delays;
    const auto decoded = DecodeGif(Read(Record("clip.gif", frames)), delays);
    ASSERT_EQ(decoded.size(), frames.size());
    EXPECT_EQ(decoded[0], frames[0]);
    EXPECT_EQ(decoded[1], frames[1]);
    for (std::size_t b = 0; b < frames[2].size(); ++b) {
        // Both bytes are widened to int before the subtraction, so a negative difference is taken
        // properly.
        ASSERT_LE(std::abs(decoded[2][b] - frames[2][b]), 26) << "byte " << b;
    }
    // At 30 fps the frames end at 3.33, 6.67 and 10 hundredths, which round to 3, 7 and 10; the
    // steps between them are 3, 4 and 3. Rounding each delay alone would give 3, 3, 3 and lose a
    // hundredth.
    EXPECT_EQ(delays, (std::vector<int>{3, 4, 3})) << "hundredths that add up to the time";
}

TEST_F(AnimatedPictureTest, TheSameFramesGiveTheSameBytes) {
    const std::vector<Frame> frames = {Drawn(0), Drawn(1), Drawn(2, true)};
    for (const char* name : {"a.webp", "a.gif"}) {
        const std::string first = Read(Record(name, frames));
        // The second recording goes to the same path, so the first one's bytes must be in memory
        // by now.
        EXPECT_EQ(Read(Record(name, frames)), first) << name;
        // Two unreadable files would also compare equal, both being empty.
        EXPECT_FALSE(first.empty());
    }
}

// Frames of noise: a GIF of them is as large as a GIF can be.
Frame Noise(std::uint32_t& seed) {
    Frame rgb(kWidth * kHeight * 3);
    for (std::uint8_t& b : rgb) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // cycle.
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return rgb;
}

std::size_t HeapInUse() {
    const struct mallinfo2 heap = mallinfo2();
    // Large blocks that malloc maps on their own are counted apart from the rest, so both figures
    // are needed.
    return heap.uordblks + heap.hblkhd;
}

// A GIF's frames go to the disk as they are added: the memory it holds
// stays that of a frame however many there are, and a picture not finished
// leaves nothing behind.
TEST_F(AnimatedPictureTest, AGifIsWrittenAsItIsMadeInMemoryOfAFrame) {
    const std::string path = (folder / "long.gif").string();
    const std::string beside =
        (folder / (".long.gif." + std::to_string(getpid()) + ".tmp")).string();
    std::uint32_t seed = 1;
    const Frame frame = Noise(seed);
    std::string error;
    std::size_t early = 0;
    {
        // The inner scope destroys the picture without a Finish, which is what the check after it
        // relies on.
        CAnimatedPicture picture;
        ASSERT_TRUE(picture.Begin(path, kWidth, kHeight, 30, error)) << error;
        for (int i = 0; i < 1000; ++i) {
            // The first 100 frames let buffers reach their working size before the measure is
            // taken.
            if (i == 100) early = HeapInUse();
            ASSERT_TRUE(picture.AddFrame(frame, error)) << error;
        }
        const std::size_t late = HeapInUse();
        // 900 frames of noise are several megabytes of GIF.
        const std::uintmax_t written = fs::exists(beside) ? fs::file_size(beside) : 0;
        // One byte a pixel for 900 frames is 2,764,800 bytes. Counting 900 of the 1000 frames
        // leaves room for data not yet written out.
        EXPECT_GT(written, 900u * kWidth * kHeight) << beside;
        EXPECT_FALSE(fs::exists(path));
        // (Under valgrind or a sanitizer the allocator says nothing of it.)
        if (early > 0) {
            // Holding on to those 900 frames would add well over the 1 MiB allowed. The unsigned
            // difference in the message cannot wrap, since it is worked out only when late is the
            // larger.
            EXPECT_LT(late, early + (std::size_t{1} << 20))
                << "held " << (late - early) << " bytes more after 900 more frames";
        }
    }
    EXPECT_TRUE(fs::is_empty(folder)) << "a picture not finished leaves nothing";
}

TEST_F(AnimatedPictureTest, NamesAndFailuresSaySo) {
    EXPECT_EQ(CAnimatedPicture::FormatOf("a.WebP"), CAnimatedPicture::Format::WebP);
    EXPECT_EQ(CAnimatedPicture::FormatOf("a.GIF"), CAnimatedPicture::Format::Gif);
    EXPECT_EQ(CAnimatedPicture::FormatOf("a.png"), std::nullopt);
    CAnimatedPicture picture;
    std::string error;
    EXPECT_FALSE(picture.Begin("clip.mp4", kWidth, kHeight, 30, error));
    EXPECT_EQ(error, "clip.mp4: an animated picture is a WebP (.webp) or GIF (.gif) file");
    const std::string missing = (folder / "no-such-folder" / "clip.webp").string();
    // For a WebP the missing folder comes to light only in Finish, so Begin and AddFrame are
    // expected to succeed. The same object is used again after the Begin that was refused.
    ASSERT_TRUE(picture.Begin(missing, kWidth, kHeight, 30, error));
    ASSERT_TRUE(picture.AddFrame(Drawn(0), error));
    EXPECT_FALSE(picture.Finish(error));
    EXPECT_EQ(error, missing + ": No such file or directory");
}

}  // namespace
