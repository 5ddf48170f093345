#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace skm {

// A clip's frames as numbered PNG files in a folder: `frame-0000.png`
// onwards, the numbers of at least four digits and as many as the last
// frame's needs, so that they sort in order. The folder is made if it is
// missing; each file is written whole or not at all, and the same frames
// give the same bytes every time.
class CFrameSequence {
public:
    // Starts a sequence of `frames` frames of `width` x `height` in
    // `folder`. False, with `error` ("FOLDER: reason"), when the folder
    // cannot be made or is not a folder.
    bool Begin(const std::string& folder, int width, int height, int frames, std::string& error);
    // The next frame into its file: rows of width red, green, blue bytes,
    // top row first.
    bool AddFrame(std::span<const std::uint8_t> rgb, std::string& error);
    int Frames() const { return frames_; }
    // The file frame `frame` of a sequence of `frames` is written to.
    static std::string FilePath(const std::string& folder, int frame, int frames);

private:
    std::string folder_;
    int width_ = 0;
    int height_ = 0;
    int planned_ = 0;
    int frames_ = 0;
};

}  // namespace skm
