#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

// An animated picture made frame by frame: animated WebP, lossless, or GIF,
// its colours exact where a frame has 256 or fewer. The same frames give
// the same bytes every time. Nothing is written until Finish, which writes
// the file whole or not at all.
class CAnimatedPicture {
public:
    enum class Format { WebP, Gif };

    // The format a file's name asks for (.webp or .gif, in any case).
    static std::optional<Format> FormatOf(const std::string& path);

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

private:
    struct State;
    std::unique_ptr<State> state_;
};
