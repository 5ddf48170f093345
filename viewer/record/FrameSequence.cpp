/*
 * Writes a clip as one numbered PNG per frame. Begin makes the folder and stores the size and
 * planned count, then each AddFrame hands its pixels to WritePng under the next number. The
 * planned count is both the limit and what sets the digits in a name, so all files of a sequence
 * pad alike.
 */
#include "viewer/record/FrameSequence.h"

#include <filesystem>
#include <system_error>

#include "viewer/record/PngFile.h"
#include "viewer/record/SpriteSheet.h"

namespace skm {

std::string CFrameSequence::FilePath(const std::string& folder, int frame, int frames) {
    std::string name = CSpriteSheet::FrameName(frame, frames);
    name += ".png";
    return (std::filesystem::path(folder) / name).string();
}

bool CFrameSequence::Begin(const std::string& folder, int width, int height, int frames,
                           std::string& error) {
    namespace fs = std::filesystem;
    frames_ = 0;
    if (width <= 0 || height <= 0 || frames <= 0) {
        error = folder + ": no frames of that size";
        return false;
    }
    std::error_code code;
    fs::create_directories(folder, code);
    if (code) {
        error = folder + ": " + code.message();
        return false;
    }
    if (!fs::is_directory(folder, code)) {
        error = folder + ": not a folder";
        return false;
    }
    folder_ = folder;
    width_ = width;
    height_ = height;
    planned_ = frames;
    return true;
}

bool CFrameSequence::AddFrame(std::span<const std::uint8_t> rgb, std::string& error) {
    if (folder_.empty()) {
        error = "no frame sequence begun";
        return false;
    }
    if (frames_ >= planned_) {
        error = folder_ + ": more frames than the sequence was begun for (" +
                std::to_string(planned_) + ")";
        return false;
    }
    // The count goes up only after a successful write, so a failed frame leaves its number for the
    // next call.
    if (!WritePng(FilePath(folder_, frames_, planned_), width_, height_, rgb, error)) return false;
    ++frames_;
    return true;
}

}  // namespace skm
