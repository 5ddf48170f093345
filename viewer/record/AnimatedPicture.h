#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace skm {

// An animated picture made frame by frame: animated WebP, lossless, or GIF,
// its colours exact where a frame has 256 or fewer. The same frames give
// the same bytes every time. The file is written whole or not at all
// (io/AtomicFile.h): begun beside the path with its first bytes, put in
// place by Finish; a picture ended without Finish (destroyed, or failed)
// leaves the path as it was and nothing behind. A GIF's frames go to the
// disk as they are added, so its memory is one frame's whatever the length;
// libwebp's WebPAnimEncoder keeps a WebP's frames, encoded, until Finish.
class CAnimatedPicture {
public:
    enum class Format { WebP, Gif };

    // The format a file's name asks for (.webp or .gif, in any case).
    static std::optional<Format> FormatOf(const std::string& path);

    // The longest recording, in seconds.
    static constexpr double kMaxSeconds = 600.0;
    // libwebp keeps every frame of a WebP, encoded, until the end: a WebP
    // may have at most this many pixels in all (frames x width x height).
    // Lossless frames of the shipped rigs take 0.015 to 0.06 bytes a pixel,
    // so this holds a few hundred megabytes to a gigabyte, and the same
    // again while the file is assembled. A GIF has no such bound.
    static constexpr std::uint64_t kMaxWebPPixels = std::uint64_t{1} << 34;
    // The most frames of `width` x `height` a picture of `format` may have.
    static std::uint64_t MostFrames(Format format, int width, int height);

    CAnimatedPicture();
    ~CAnimatedPicture();
    CAnimatedPicture(const CAnimatedPicture&) = delete;
    CAnimatedPicture& operator=(const CAnimatedPicture&) = delete;

    // Starts a picture of `width` x `height` at `fps` frames a second, to be
    // written to `path` in the format its name asks for. False, with
    // `error`, for a name of no such format or a size it cannot hold.
    bool Begin(const std::string& path, int width, int height, int fps, std::string& error);
    // The next frame: rows of width red, green, blue bytes, top row first.
    bool AddFrame(std::span<const std::uint8_t> rgb, std::string& error);
    // Ends the picture and writes it; `error` says why not ("PATH: reason").
    bool Finish(std::string& error);
    int Frames() const;

    struct State;

private:
    bool BeginState(const std::string& path, int width, int height, int fps, std::string& error);
    std::unique_ptr<State> state_;
};

}  // namespace skm
