#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace skm {

// A clip's frames as one sprite sheet: a PNG of the frames in rows, left to
// right and top to bottom, and beside it (the same name ending in .json)
// its atlas in the "hash" form Phaser and PixiJS read: each frame's
// rectangle and duration by name, and the frames in order as one
// animation. The same frames give the same bytes every time.
//
// The sheet's size is fixed when it is begun, from the frames it will hold,
// so its rows go to the disk as each row of frames fills: memory holds one
// row of frames whatever the length. The PNG is written whole or not at all
// (io/AtomicFile.h), and the atlas after it.
class CSpriteSheet {
public:
    // The longest side of a sheet, in pixels: what most GPUs take as one
    // texture.
    static constexpr int kMaxSide = 16384;

    struct Layout {
        int columns = 0;
        int rows = 0;
    };
    // Where `frames` frames of `width` x `height` go: the columns and rows
    // whose longer side is shortest, then with the fewest empty places, or
    // nothing when no layout keeps both sides within kMaxSide.
    static std::optional<Layout> LayoutOf(int frames, int width, int height);
    // The most frames of `width` x `height` a sheet may hold.
    static std::uint64_t MostFrames(int width, int height);
    // The atlas beside the sheet at `path`: its name with .json for .png.
    static std::string AtlasPath(const std::string& path);
    // The name a frame has in the atlas: "frame-" and its number, of at
    // least four digits and as many as the last frame's number needs.
    static std::string FrameName(int frame, int frames);

    CSpriteSheet();
    ~CSpriteSheet();
    CSpriteSheet(const CSpriteSheet&) = delete;
    CSpriteSheet& operator=(const CSpriteSheet&) = delete;

    // Starts a sheet of `frames` frames of `width` x `height` at `fps`,
    // written to `path`. False, with `error` ("PATH: reason"), for a size
    // no layout holds or a file that cannot be begun.
    bool Begin(const std::string& path, int width, int height, int fps, int frames,
               std::string& error);
    // The next frame: rows of width red, green, blue bytes, top row first.
    bool AddFrame(std::span<const std::uint8_t> rgb, std::string& error);
    // Ends the sheet (places never drawn are left black) and writes it, then
    // its atlas, which lists the frames drawn.
    bool Finish(std::string& error);
    int Frames() const;

    struct State;

private:
    bool BeginState(const std::string& path, int width, int height, int fps, int frames,
                    std::string& error);
    std::unique_ptr<State> state_;
};

}  // namespace skm
