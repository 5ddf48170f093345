/*
 * Writes RGB frames into a looping WebP or GIF, the format chosen by the path's ending. Begin sets
 * up a State with one of the two encoders, AddFrame hands it a frame at a time, and Finish closes
 * the encoder and commits the file. A GIF streams out through a buffer while frames arrive,
 * whereas a WebP stays in its encoder until Finish. When encoding fails, the State is dropped and
 * the uncommitted file with it, so the caller must begin again.
 */
#include "viewer/record/AnimatedPicture.h"

#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>
#include <vector>

#include "skm/io/AtomicFile.h"
#include "viewer/record/FrameTimes.h"

namespace skm {

namespace {

bool EndsIn(const std::string& path, const char* extension) {
    const std::string end(extension);
    if (path.size() < end.size()) return false;
    // Only the path is lowered, so `extension` must be given in lower case: `A.WebP` ends in
    // `.webp`. The cast to unsigned char is there because tolower is undefined for most negative
    // values.
    for (std::size_t i = 0; i < end.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[path.size() - end.size() + i]);
        if (std::tolower(c) != end[i]) return false;
    }
    return true;
}

}  // namespace

struct CAnimatedPicture::State {
    Format format = Format::WebP;
    std::string path;
    int width = 0;
    int height = 0;
    int fps = 30;
    int frames = 0;
    // The file being written; abandoned, and so removed, unless finished.
    CAtomicFile file;
    // Set at the first try, failed or not, so opening is attempted at most once.
    bool opened = false;
    WebPAnimEncoder* webp = nullptr;
    GifFileType* gif = nullptr;
    // What giflib has made and is not yet in the file; the first failure to
    // write it, once giflib is told.
    std::vector<char> gifBuffer;
    std::string writeError;
    std::vector<GifPixelType> indices;

    // Closing giflib's handle writes its last bytes through GifToFile, so the buffer and the file
    // must still exist; they do, as members are destroyed after this body. Finish clears `gif`
    // when it has closed it itself.
    ~State() {
        if (webp != nullptr) WebPAnimEncoderDelete(webp);
        if (gif != nullptr) EGifCloseFile(gif, nullptr);
    }

    // Where giflib writes: into the file as the frames are made, a buffer's
    // worth at a time, so that memory holds one frame whatever the length.
    static constexpr std::size_t kGifBuffer = std::size_t{1} << 16;
    static int GifToFile(GifFileType* gif, const GifByteType* bytes, int length);
    // The file begun at the first bytes to go in it.
    bool Open(std::string& reason) {
        if (opened) return file.IsOpen();
        opened = true;
        return file.Open(path, reason);
    }
    bool FlushGif() {
        // After a first failure nothing more is written and the answer stays false; an empty
        // buffer without one is a success.
        if (gifBuffer.empty() || !writeError.empty()) return writeError.empty();
        const bool written =
            Open(writeError) && file.Write({gifBuffer.data(), gifBuffer.size()}, writeError);
        gifBuffer.clear();
        return written;
    }

    bool AddWebP(std::span<const std::uint8_t> rgb, std::string& error);
    bool AddGif(std::span<const std::uint8_t> rgb, std::string& error);
};

int CAnimatedPicture::State::GifToFile(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* s = static_cast<State*>(gif->UserData);
    s->gifBuffer.insert(s->gifBuffer.end(), bytes, bytes + length);
    // A return short of `length` is how giflib learns of a failed write. It does not learn the
    // cause, which is why the error messages prefer writeError.
    if (s->gifBuffer.size() >= kGifBuffer && !s->FlushGif()) return 0;
    return length;
}

std::optional<CAnimatedPicture::Format> CAnimatedPicture::FormatOf(const std::string& path) {
    if (EndsIn(path, ".webp")) return Format::WebP;
    if (EndsIn(path, ".gif")) return Format::Gif;
    return std::nullopt;
}

std::uint64_t CAnimatedPicture::MostFrames(Format format, int width, int height) {
    if (format == Format::Gif) return UINT64_MAX;
    // Both sides are raised to at least 1 so that the division below has no zero, and multiplied
    // in 64 bits. The quotient rounds down, to 0 for a picture over the bound by itself.
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(width, 1)) *
                                 static_cast<std::uint64_t>(std::max(height, 1));
    return kMaxWebPPixels / pixels;
}

CAnimatedPicture::CAnimatedPicture() = default;
CAnimatedPicture::~CAnimatedPicture() = default;

int CAnimatedPicture::Frames() const { return state_ ? state_->frames : 0; }

bool CAnimatedPicture::Begin(const std::string& path, int width, int height, int fps,
                             std::string& error) {
    // BeginState can return early with a half-made State; dropping it in one place covers each of
    // those exits.
    if (BeginState(path, width, height, fps, error)) return true;
    state_.reset();  // and with it the file begun
    return false;
}

bool CAnimatedPicture::BeginState(const std::string& path, int width, int height, int fps,
                                  std::string& error) {
    const auto format = FormatOf(path);
    if (!format) {
        error = path + ": an animated picture is a WebP (.webp) or GIF (.gif) file";
        return false;
    }
    if (width <= 0 || height <= 0 || width > 16383 || height > 16383 || fps <= 0) {
        error = path + ": no picture of that size";
        return false;
    }
    // A picture still under way is dropped here, its file uncommitted. The new State stays at one
    // address, which giflib needs, as it keeps the pointer given to EGifOpen.
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.format = *format;
    s.path = path;
    s.width = width;
    s.height = height;
    s.fps = fps;
    if (s.format == Format::WebP) {
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options)) {
            error = path + ": the WebP library is not the one this was built with";
            return false;
        }
        options.anim_params.loop_count = 0;  // for ever
        // Leaves the choice of lossless to the config in AddWebP, instead of letting the encoder
        // pick for each frame.
        options.allow_mixed = 0;
        s.webp = WebPAnimEncoderNew(width, height, &options);
        if (s.webp == nullptr) {
            error = path + ": the WebP encoder did not start";
            return false;
        }
        return true;
    }
    int code = 0;
    // Leaves room beyond the flush mark, since GifToFile appends a piece before it checks the
    // size.
    s.gifBuffer.reserve(State::kGifBuffer + 256);
    s.gif = EGifOpen(&s, State::GifToFile, &code);
    if (s.gif == nullptr) {
        error = path + ": " + GifErrorString(code);
        return false;
    }
    // Extension blocks belong to GIF89a, and the version goes out with the screen descriptor, so
    // it is set before that.
    EGifSetGifVersion(s.gif, true);
    static const GifByteType kLoop[] = {1, 0, 0};  // repeat for ever
    // The looping extension follows the screen descriptor and precedes the first image. There is
    // no shared palette, as each frame brings its own; 11 is the length of the name.
    if (EGifPutScreenDesc(s.gif, width, height, 8, 0, nullptr) == GIF_ERROR ||
        EGifPutExtensionLeader(s.gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(s.gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(s.gif, 3, kLoop) == GIF_ERROR ||
        EGifPutExtensionTrailer(s.gif) == GIF_ERROR) {
        error = path + ": " + (s.writeError.empty() ? GifErrorString(s.gif->Error) : s.writeError);
        return false;
    }
    return true;
}

bool CAnimatedPicture::AddFrame(std::span<const std::uint8_t> rgb, std::string& error) {
    if (!state_) {
        error = "no animated picture begun";
        return false;
    }
    State& s = *state_;
    // Three bytes a pixel with no padding between rows; bytes beyond the picture are ignored. A
    // frame too small is refused without ending the picture, unlike a failure in the encoder
    // below.
    if (rgb.size() < static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height) * 3) {
        error = s.path + ": a frame smaller than the picture";
        return false;
    }
    const bool added = s.format == Format::WebP ? s.AddWebP(rgb, error) : s.AddGif(rgb, error);
    if (!added) {
        state_.reset();  // and with it the file begun
        return false;
    }
    // Counted after the encoder is done, since AddWebP and AddGif use `frames` as this frame's own
    // index for its time.
    ++s.frames;
    return true;
}

bool CAnimatedPicture::State::AddWebP(std::span<const std::uint8_t> rgb, std::string& error) {
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
        error = path + ": the WebP library is not the one this was built with";
        return false;
    }
    // Lossless, so that every frame is the picture drawn; one thread, so
    // that the same frames always give the same bytes.
    config.lossless = 1;
    config.method = 1;
    config.quality = 50;
    config.thread_level = 0;
    // Lossless coding works on ARGB pixels. This and the size must be set before the import, which
    // allocates and fills the picture accordingly.
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    const bool imported = WebPPictureImportRGB(&picture, rgb.data(), width * 3) != 0;
    const bool added =
        imported && WebPAnimEncoderAdd(webp, &picture, TimestampMs(frames, fps), &config) != 0;
    WebPPictureFree(&picture);
    if (!added) {
        error = path + ": " + (imported ? WebPAnimEncoderGetError(webp) : "out of memory");
        return false;
    }
    return true;
}

bool CAnimatedPicture::State::AddGif(std::span<const std::uint8_t> rgb, std::string& error) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    indices.resize(pixels);
    // The frame's own colours where they fit a palette; otherwise a cube of
    // 6 x 7 x 6 levels, each pixel to its nearest.
    std::array<GifColorType, 256> colours{};
    std::unordered_map<std::uint32_t, GifPixelType> index;
    bool exact = true;
    std::uint32_t last = 0xFFFFFFFF;  // no colour: a run of one colour is looked up once
    GifPixelType lastIndex = 0;
    for (std::size_t p = 0; p < pixels && exact; ++p) {
        const std::uint32_t c = (std::uint32_t{rgb[3 * p]} << 16) |
                                (std::uint32_t{rgb[3 * p + 1]} << 8) | rgb[3 * p + 2];
        if (c == last) {
            indices[p] = lastIndex;
            continue;
        }
        // The next free index is the size before insertion. For the 257th colour 256 wraps to 0,
        // but the size then exceeds 256 and the loop ends before that index is used.
        auto [it, added] = index.try_emplace(c, static_cast<GifPixelType>(index.size()));
        if (added) {
            if (index.size() > colours.size()) {
                exact = false;
                break;
            }
            colours[it->second] = {rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2]};
        }
        indices[p] = it->second;
        last = c;
        lastIndex = it->second;
    }
    if (!exact) {
        // This makes 6 * 7 * 6 = 252 entries, the last at (5 * 7 + 6) * 6 + 5 = 251; the four left
        // over are not used by a pixel.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b) {
                    colours[static_cast<std::size_t>((r * 7 + g) * 6 + b)] = {
                        static_cast<GifByteType>(r * 51), static_cast<GifByteType>(g * 255 / 6),
                        static_cast<GifByteType>(b * 51)};
                }
        for (std::size_t p = 0; p < pixels; ++p) {
            // Adding about half a step rounds to the nearest level. A value of 100 gives red 125 /
            // 51 = 2, shown as 102, and green 727 / 255 = 2, shown as 85.
            const int r = (rgb[3 * p] + 25) / 51;
            const int g = (rgb[3 * p + 1] * 6 + 127) / 255;
            const int b = (rgb[3 * p + 2] + 25) / 51;
            indices[p] = static_cast<GifPixelType>((r * 7 + g) * 6 + b);
        }
    }
    // Delays are in hundredths of a second: rounded from the start, so that
    // they add up to the true time.
    const int delay = (TimestampMs(frames + 1, fps) + 5) / 10 - (TimestampMs(frames, fps) + 5) / 10;
    GraphicsControlBlock control{};
    // Each frame covers the whole picture and has no transparent pixel, so the one before can stay
    // in place beneath it.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    if (map == nullptr) {
        error = path + ": out of memory";
        return false;
    }
    // The control block applies to the image that follows, so it goes out first.
    bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) !=
                  GIF_ERROR &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, map) != GIF_ERROR;
    for (int row = 0; ok && row < height; ++row) {
        ok = EGifPutLine(gif, indices.data() + static_cast<std::size_t>(row) * width, width) !=
             GIF_ERROR;
    }
    GifFreeMapObject(map);
    if (!ok) error = path + ": " + (writeError.empty() ? GifErrorString(gif->Error) : writeError);
    return ok;
}

bool CAnimatedPicture::Finish(std::string& error) {
    if (!state_) {
        error = "no animated picture begun";
        return false;
    }
    State& s = *state_;
    std::string reason;
    bool written = false;
    if (s.format == Format::WebP) {
        WebPData data;
        WebPDataInit(&data);
        // The null frame marks the end, and its time gives the last real frame its length.
        if (WebPAnimEncoderAdd(s.webp, nullptr, TimestampMs(s.frames, s.fps), nullptr) == 0 ||
            WebPAnimEncoderAssemble(s.webp, &data) == 0) {
            // Copied into `error` before the reset destroys the encoder that owns the text.
            error = s.path + ": " + WebPAnimEncoderGetError(s.webp);
            WebPDataClear(&data);
            state_.reset();
            return false;
        }
        // libwebp holds every frame until the picture is assembled: its
        // muxer has no way to write them as they come.
        written = s.Open(reason) &&
                  s.file.Write({reinterpret_cast<const char*>(data.bytes), data.size}, reason) &&
                  s.file.Commit(reason);
        WebPDataClear(&data);
    } else {
        int code = 0;
        const int closed = EGifCloseFile(s.gif, &code);
        // Keeps ~State from closing it again. The flush comes after the close, whose last bytes
        // land in the buffer; for a GIF that never filled the buffer it is also what opens the
        // file.
        s.gif = nullptr;
        if (closed == GIF_ERROR || !s.FlushGif()) {
            error = s.path + ": " + (s.writeError.empty() ? GifErrorString(code) : s.writeError);
            state_.reset();
            return false;
        }
        written = s.file.Commit(reason);
    }
    if (!written) error = s.path + ": " + reason;
    state_.reset();
    return written;
}

}  // namespace skm
