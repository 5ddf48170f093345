/*
 * Tests sprite sheets and frame sequences by writing real PNG and JSON files and reading them
 * back. The layout tests use pure functions and touch no disk. The others draw small synthetic
 * frames, pass them through Begin, AddFrame and Finish in that order, then decode the image and
 * compare it with the frames and with the atlas. They share a scratch folder that is emptied
 * before and removed after each test, so a test can also check that nothing was left in it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "skm/image/PngDecode.h"
#include "viewer/record/FrameSequence.h"
#include "viewer/record/SpriteSheet.h"

using namespace skm;

namespace {

namespace fs = std::filesystem;

// Width and height differ, so swapping x with y or columns with rows changes the results the tests
// look at.
constexpr int kWidth = 12;
constexpr int kHeight = 8;

using Frame = std::vector<std::uint8_t>;

// Frame i: a colour of its own, with its top-left pixel white, so that a
// frame out of place or flipped shows.
Frame Drawn(int i) {
    // Three bytes a pixel, rows packed without padding: 12 x 8 x 3 = 288 bytes.
    Frame rgb(kWidth * kHeight * 3);
    for (std::size_t p = 0; p < rgb.size(); p += 3) {
        // The tests draw frames 0 to 6, for which each channel stays within a byte: frame 6 is
        // (160, 20, 42). At i = 7 the green would be -10 and wrap to 246.
        rgb[p] = static_cast<std::uint8_t>(40 + 20 * i);
        rgb[p + 1] = static_cast<std::uint8_t>(200 - 30 * i);
        rgb[p + 2] = static_cast<std::uint8_t>(7 * i);
    }
    rgb[0] = rgb[1] = rgb[2] = 255;
    return rgb;
}

// Packs a pixel of a drawn frame the way a decoded Image holds it, with alpha in the top byte and
// always opaque. The row stride is kWidth, so this reads single frames and not whole sheets.
std::uint32_t Argb(const Frame& rgb, int x, int y) {
    const std::size_t p = static_cast<std::size_t>((y * kWidth + x) * 3);
    return 0xFF000000u | (std::uint32_t{rgb[p]} << 16) | (std::uint32_t{rgb[p + 1]} << 8) |
           rgb[p + 2];
}

// Reads the file whole, in binary so that no byte is translated. A file that cannot be opened
// gives an empty string and no error, so callers that compare two files need to know first that
// they were written.
std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
// return. After a failed decode the caller still gets an image, so tests check its size before
// they index its pixels.
Image Decoded(const fs::path& path) {
    const std::string bytes = Bytes(path);
    Image image;
    std::string error;
    EXPECT_TRUE(DecodePng({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()},
                          image, error))
        << path << ": " << error;
    return image;
}

class SpriteSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        // Ids are reused, so whatever an earlier run left under this name is removed before the
        // folder is made.
        folder_ = fs::temp_directory_path() / ("skm-sheet-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A sheet of `planned` places with `drawn` frames in it.
    bool Write(const fs::path& path, int planned, int drawn, int fps, std::string& error) {
        // The sheet is local, so when a step fails and the function returns early it is destroyed
        // without Finish. `error` then holds the reason from the step that failed.
        CSpriteSheet sheet;
        if (!sheet.Begin(path.string(), kWidth, kHeight, fps, planned, error)) return false;
        for (int i = 0; i < drawn; ++i) {
            if (!sheet.AddFrame(Drawn(i), error)) return false;
        }
        return sheet.Finish(error);
    }

    fs::path folder_;
};

}  // namespace

// Where frames go: the layout whose longer side is shortest, then with the
// fewest empty places; none past 16384 pixels a side.
TEST(SpriteSheetLayoutTest, TheShortestLongestSideWithinTheBound) {
    // One request and the grid expected for it. A refused request is one for which LayoutOf gives
    // no value.
    struct Case {
        int frames, width, height;
        int columns, rows;  // 0, 0: refused
    };
    // Worked through for 7 frames of 100 x 300: 3 columns need 3 rows and a side of 900, while 4,
    // 5 and 6 columns need 2 rows and a side of 600. Of those, 4 x 2 leaves one place empty and
    // the others three or five, so 4 x 2 wins.
    const Case cases[] = {
        {1, 16, 16, 1, 1},       {3, 100, 100, 2, 2},   // 200 a side, against 300 x 100 in a row
        {4, 100, 100, 2, 2},     {10, 160, 120, 3, 4},  // 480 x 480
        {40, 160, 120, 5, 8},  // 800 x 960 with no place empty; 6 x 7 leaves two
        {7, 100, 300, 4, 2},   // wide frames go across
        {2, 8192, 16384, 2, 1},  {1, 16384, 16384, 1, 1}, {2, 16384, 16384, 0, 0},
        {540, 800, 600, 20, 27},  // the most 800 x 600 frames: 16000 x 16200
        {541, 800, 600, 0, 0},   {1, 16385, 1, 0, 0},     {0, 16, 16, 0, 0},
        {1, 0, 16, 0, 0},
    };
    for (const Case& c : cases) {
        const auto layout = CSpriteSheet::LayoutOf(c.frames, c.width, c.height);
        SCOPED_TRACE(std::to_string(c.frames) + " of " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        if (c.columns == 0) {
            EXPECT_FALSE(layout);
            // There is no layout to read here, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->columns, c.columns);
        EXPECT_EQ(layout->rows, c.rows);
    }
    // The most frames is whole columns times whole rows within the bound: 16384 / 800 gives 20 and
    // 16384 / 600 gives 27, so 540. A frame wider than the bound gives no column, hence 0.
    EXPECT_EQ(CSpriteSheet::MostFrames(800, 600), 540u);
    EXPECT_EQ(CSpriteSheet::MostFrames(4096, 4096), 16u);
    EXPECT_EQ(CSpriteSheet::MostFrames(16385, 10), 0u);
}

// Numbers are padded to four digits, or to as many as the last frame needs, so that sorting by
// text is sorting by frame. With 10000 frames the last is 9999 and four digits do; with 10001 the
// last is 10000, and frame 7 becomes 00007.
TEST(SpriteSheetLayoutTest, NamesSortInFrameOrder) {
    EXPECT_EQ(CSpriteSheet::FrameName(0, 1), "frame-0000");
    EXPECT_EQ(CSpriteSheet::FrameName(9999, 10000), "frame-9999");
    EXPECT_EQ(CSpriteSheet::FrameName(7, 10001), "frame-00007");
    EXPECT_EQ(CSpriteSheet::AtlasPath("out/walk.png"), "out/walk.json");
    EXPECT_EQ(CFrameSequence::FilePath("seq", 3, 40), "seq/frame-0003.png");
}

// Each frame at its place in the atlas, pixel for pixel, and lasting its
// share of the time: at 30 fps the durations in whole milliseconds add up
// to the true time.
TEST_F(SpriteSheetTest, EachFrameLiesWhereItsAtlasSays) {
    const fs::path path = folder_ / "walk.png";
    std::string error;
    ASSERT_TRUE(Write(path, 5, 5, 30, error)) << error;

    const Image sheet = Decoded(path);
    ASSERT_EQ(sheet.width, 2 * kWidth);  // 2 x 3: 24 x 24, against 36 x 16 for 3 x 2
    ASSERT_EQ(sheet.height, 3 * kHeight);
    std::ifstream in(folder_ / "walk.json");
    const nlohmann::json atlas = nlohmann::json::parse(in);
    ASSERT_EQ(atlas["frames"].size(), 5u);
    // Each duration is the difference of two rounded end times, not a rounded 33.3. The frames end
    // at 33, 67, 100, 133 and 167 ms, which gives 33, 34, 33, 33, 34, so the rounding error never
    // builds up.
    const int durations[] = {33, 34, 33, 33, 34};
    for (int i = 0; i < 5; ++i) {
        const std::string name = CSpriteSheet::FrameName(i, 5);
        SCOPED_TRACE(name);
        const nlohmann::json& frame = atlas["frames"][name];
        const int x0 = frame["frame"]["x"];
        const int y0 = frame["frame"]["y"];
        // Places fill row by row: frame 3 is in column 1 of row 1, at x = 12, y = 8.
        EXPECT_EQ(x0, i % 2 * kWidth);
        EXPECT_EQ(y0, i / 2 * kHeight);
        EXPECT_EQ(frame["frame"]["w"], kWidth);
        EXPECT_EQ(frame["sourceSize"]["h"], kHeight);
        EXPECT_EQ(frame["duration"], durations[i]);
        // The animation takes its name from the file's stem and lists the frame names in playing
        // order.
        EXPECT_EQ(atlas["animations"]["walk"][static_cast<std::size_t>(i)], name);
        const Frame drawn = Drawn(i);
        // Mismatches are counted and checked once, so a misplaced frame gives one failure and not
        // up to 96.
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // The sheet's own width is the stride here, while Argb uses the frame's.
                wrong += sheet.pixels[static_cast<std::size_t>((y0 + y) * sheet.width + x0 + x)] !=
                         Argb(drawn, x, y);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // The place no frame took is black.
    EXPECT_EQ(sheet.pixels[static_cast<std::size_t>(2 * kHeight * sheet.width + kWidth + 5)],
              0xFF000000u);
    EXPECT_EQ(atlas["meta"]["image"], "walk.png");
    EXPECT_EQ(atlas["meta"]["size"]["w"], 2 * kWidth);
    EXPECT_EQ(atlas["meta"]["size"]["h"], 3 * kHeight);
}

TEST_F(SpriteSheetTest, TheSameFramesGiveTheSameBytes) {
    std::string error;
    ASSERT_TRUE(Write(folder_ / "a.png", 7, 7, 24, error)) << error;
    ASSERT_TRUE(Write(folder_ / "b.png", 7, 7, 24, error)) << error;
    EXPECT_EQ(Bytes(folder_ / "a.png"), Bytes(folder_ / "b.png"));
    const std::string a = Bytes(folder_ / "a.json");
    EXPECT_FALSE(a.empty());
    std::string b = Bytes(folder_ / "b.json");
    // The two atlases may differ only where they name themselves: the animation and the image
    // file. Renaming those in b must make the texts equal. If either name were absent, find would
    // give npos and replace would throw, which fails the test too.
    for (const auto& [from, to] : {std::pair{"\"b\"", "\"a\""}, std::pair{"b.png", "a.png"}}) {
        b.replace(b.find(from), std::string(from).size(), to);
    }
    EXPECT_EQ(a, b);
}

// A sheet ended early keeps its size, black where nothing was drawn, and
// its atlas lists what was.
TEST_F(SpriteSheetTest, ASheetEndedEarlyListsTheFramesDrawn) {
    const fs::path path = folder_ / "short.png";
    std::string error;
    ASSERT_TRUE(Write(path, 9, 4, 10, error)) << error;
    const Image sheet = Decoded(path);
    EXPECT_EQ(sheet.width, 3 * kWidth);
    EXPECT_EQ(sheet.height, 3 * kHeight);
    // Frames 0 to 3 fill row 0 and the first place of row 1, so row 2 was never drawn on.
    EXPECT_EQ(sheet.pixels[static_cast<std::size_t>(2 * kHeight * sheet.width + 1)], 0xFF000000u);
    std::ifstream in(folder_ / "short.json");
    EXPECT_EQ(nlohmann::json::parse(in)["frames"].size(), 4u);
}

TEST_F(SpriteSheetTest, WhatCannotBeMadeSaysWhyAndLeavesNothing) {
    std::string error;
    // More frames than it was laid out for.
    {
        // Each sheet has a block of its own, so it is destroyed, without Finish, before the folder
        // is checked at the end.
        CSpriteSheet sheet;
        ASSERT_TRUE(sheet.Begin((folder_ / "two.png").string(), kWidth, kHeight, 30, 2, error));
        ASSERT_TRUE(sheet.AddFrame(Drawn(0), error));
        ASSERT_TRUE(sheet.AddFrame(Drawn(1), error));
        EXPECT_FALSE(sheet.AddFrame(Drawn(2), error));
        EXPECT_NE(error.find("more frames than the sheet was laid out for (2)"), std::string::npos)
            << error;
    }
    // A frame smaller than the sheet's.
    {
        CSpriteSheet sheet;
        ASSERT_TRUE(sheet.Begin((folder_ / "small.png").string(), kWidth, kHeight, 30, 2, error));
        // 10 bytes, where a 12 x 8 frame needs 288.
        EXPECT_FALSE(sheet.AddFrame(Frame(10), error));
        EXPECT_NE(error.find("a frame smaller"), std::string::npos) << error;
    }
    // A size no layout holds, and a folder that is not there.
    {
        CSpriteSheet sheet;
        // Either way of placing two such frames makes a side of 32768.
        EXPECT_FALSE(sheet.Begin((folder_ / "big.png").string(), 16384, 16384, 30, 2, error));
        EXPECT_NE(error.find("fits within 16384 pixels a side"), std::string::npos) << error;
        EXPECT_FALSE(
            sheet.Begin((folder_ / "none" / "x.png").string(), kWidth, kHeight, 30, 2, error));
        EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    }
    // This also shows that Begin did not create the missing folder "none", unlike a sequence,
    // which makes its own.
    EXPECT_TRUE(fs::is_empty(folder_)) << "a sheet not finished left a file behind";
}

TEST_F(SpriteSheetTest, ASequenceIsOneFileAFrame) {
    // Neither folder exists yet and the test creates neither, so the sequence has to make both
    // levels.
    const fs::path seq = folder_ / "deep" / "seq";
    CFrameSequence frames;
    std::string error;
    ASSERT_TRUE(frames.Begin(seq.string(), kWidth, kHeight, 3, error)) << error;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frames.AddFrame(Drawn(i), error)) << error;
    // The fourth frame is past the three announced; it is refused and the count stays at 3.
    EXPECT_FALSE(frames.AddFrame(Drawn(3), error));
    EXPECT_EQ(frames.Frames(), 3);
    for (int i = 0; i < 3; ++i) {
        const Image image = Decoded(seq / ("frame-000" + std::to_string(i) + ".png"));
        ASSERT_EQ(image.width, kWidth);
        // Pixel 5 of the top row has the frame's own colour. Pixel 0 is white in every frame and
        // could not tell them apart.
        EXPECT_EQ(image.pixels[5], Argb(Drawn(i), 5, 0));
    }
    // The stream is a temporary, so the file is written and closed by the end of this statement. A
    // plain file then stands where the sequence needs a folder.
    std::ofstream(folder_ / "a-file") << "in the way";
    CFrameSequence blocked;
    EXPECT_FALSE(blocked.Begin((folder_ / "a-file").string(), kWidth, kHeight, 3, error));
    EXPECT_FALSE(error.empty());
}
