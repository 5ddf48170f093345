/*
 * Builds a sprite sheet as a streamed PNG, then a JSON atlas describing it. Begin chooses the grid
 * and writes the PNG header, AddFrame copies each frame into a buffer one row of frames high, and
 * a full buffer goes through libpng and PngSink to the atomic file. Finish writes the remaining
 * rows, commits the image and only then writes the atlas. All progress lives in State, and
 * dropping it abandons a sheet not yet committed.
 */
#include "viewer/record/SpriteSheet.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "skm/io/AtomicFile.h"
#include "skm/io/AtomicWrite.h"
#include "viewer/record/FrameTimes.h"

namespace skm {

namespace {

// Where libpng's encoder writes, and what went wrong: libpng reports an
// error by a long jump, so nothing here has a destructor to skip.
struct PngSink {
    CAtomicFile* file = nullptr;
    std::string* writeError = nullptr;  // the system's reason for a failed write
    bool failed = false;
    char message[256] = {};  // libpng's reason for an error of its own
};

// A failed write is only noted here, and libpng carries on as if it had succeeded. Callers must
// therefore test `failed` as well as the result of the Png functions. Later writes are dropped,
// which keeps the first reason.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (sink->failed) return;
    if (!sink->file->Write({reinterpret_cast<const char*>(data), length}, *sink->writeError)) {
        sink->failed = true;
    }
}

// Nothing to flush, but a function has to be given: without one libpng falls back to its own,
// which treats the io pointer as a FILE.
void PngFlush(png_structp) {}

// libpng requires that its error handler does not return. The message is copied, cut to the buffer
// if need be, before the jump back to the Png function that made the call.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// The calls into libpng, each behind the jump its errors take. Nothing in
// these frames has a destructor, and nothing they change is read after a
// jump.
bool PngHeader(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height) {
    // Each of these functions sets its own jump point, since jumping into a function that has
    // already returned is undefined.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
}

bool PngRows(png_structp png, const std::uint8_t* rows, int count, std::size_t stride) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int r = 0; r < count; ++r) {
        png_write_row(png, rows + static_cast<std::size_t>(r) * stride);
    }
    return true;
}

bool PngEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

// Counts the digits of the last frame's number, not of the frame count: 10000 frames end at 9999
// and take four digits, 10001 frames take five.
int Digits(int frames) {
    int digits = 1;
    for (int last = std::max(frames - 1, 0); last >= 10; last /= 10) ++digits;
    return std::max(digits, 4);
}

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

struct CSpriteSheet::State {
    std::string path;
    int width = 0;
    int height = 0;
    int fps = 30;
    int planned = 0;
    Layout layout;
    int frames = 0;
    int rowsWritten = 0;  // rows of frames in the file
    // One row of frames, as the sheet's pixel rows.
    std::vector<std::uint8_t> row;
    std::string writeError;
    CAtomicFile file;
    // libpng keeps a pointer to this sink, so it must not move while `png` lives; State stays at
    // one heap address for that reason too.
    PngSink sink;
    png_structp png = nullptr;
    png_infop info = nullptr;

    ~State() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }

    std::size_t Stride() const {
        return static_cast<std::size_t>(layout.columns) * static_cast<std::size_t>(width) * 3;
    }
    // A failed write comes first, as the system's reason says more than anything libpng could
    // report after it.
    std::string Reason() const {
        return sink.failed ? writeError : sink.message[0] != '\0' ? sink.message : "cannot encode";
    }
    // The row of frames in hand into the file, and the next begun black.
    bool FlushRow(std::string& error) {
        // Passes `height` pixel rows to libpng. The buffer is cleared afterwards so that a last,
        // partly filled row does not show old frames in its empty places.
        if (!PngRows(png, row.data(), height, Stride()) || sink.failed) {
            error = path + ": " + Reason();
            return false;
        }
        ++rowsWritten;
        std::fill(row.begin(), row.end(), std::uint8_t{0});
        return true;
    }
};

std::optional<CSpriteSheet::Layout> CSpriteSheet::LayoutOf(int frames, int width, int height) {
    if (frames <= 0 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        return std::nullopt;
    }
    std::optional<Layout> best;
    long long bestSide = 0;
    long long bestEmpty = 0;
    // More columns than frames would only add empty places, and more than kMaxSide / width would
    // be too wide.
    const int most = std::min(frames, kMaxSide / width);
    for (int columns = 1; columns <= most; ++columns) {
        const int rows = (frames + columns - 1) / columns;
        if (static_cast<long long>(rows) * height > kMaxSide) continue;
        const long long side = std::max(static_cast<long long>(columns) * width,
                                        static_cast<long long>(rows) * height);
        const long long empty = static_cast<long long>(columns) * rows - frames;
        // Both comparisons are strict, so on a full tie the layout with fewer columns stays. Ten
        // frames of 100 x 100 fit as 3 x 4 or 4 x 3, each with a longer side of 400 and two empty
        // places, and 3 columns by 4 rows is kept.
        if (!best || side < bestSide || (side == bestSide && empty < bestEmpty)) {
            best = Layout{columns, rows};
            bestSide = side;
            bestEmpty = empty;
        }
    }
    return best;
}

// Whole frames that fit along each side, multiplied: for 640 x 480 that is 25 across and 34 down,
// so 850.
std::uint64_t CSpriteSheet::MostFrames(int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;
    return static_cast<std::uint64_t>(kMaxSide / width) *
           static_cast<std::uint64_t>(kMaxSide / height);
}

std::string CSpriteSheet::AtlasPath(const std::string& path) {
    return std::filesystem::path(path).replace_extension(".json").string();
}

std::string CSpriteSheet::FrameName(int frame, int frames) {
    std::string number = std::to_string(frame);
    const int digits = Digits(frames);
    if (static_cast<int>(number.size()) < digits) {
        number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
    }
    std::string name = "frame-";
    name += number;
    return name;
}

CSpriteSheet::CSpriteSheet() = default;
CSpriteSheet::~CSpriteSheet() = default;

int CSpriteSheet::Frames() const { return state_ ? state_->frames : 0; }

bool CSpriteSheet::Begin(const std::string& path, int width, int height, int fps, int frames,
                         std::string& error) {
    // BeginState may return with State half built; this one place cleans up after each of its
    // failures.
    if (BeginState(path, width, height, fps, frames, error)) return true;
    state_.reset();  // and with it the file begun
    return false;
}

bool CSpriteSheet::BeginState(const std::string& path, int width, int height, int fps, int frames,
                              std::string& error) {
    const auto layout = LayoutOf(frames, width, height);
    if (!layout || fps <= 0) {
        error = path + ": no sheet of " + std::to_string(frames) + " frames of " +
                std::to_string(width) + " x " + std::to_string(height) + " fits within " +
                std::to_string(kMaxSide) + " pixels a side";
        return false;
    }
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.path = path;
    s.width = width;
    s.height = height;
    s.fps = fps;
    s.planned = frames;
    s.layout = *layout;
    s.row.assign(s.Stride() * static_cast<std::size_t>(height), 0);
    std::string reason;
    if (!s.file.Open(path, reason)) {
        error = path + ": " + reason;
        return false;
    }
    s.sink.file = &s.file;
    s.sink.writeError = &s.writeError;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.sink, PngError, PngWarning);
    if (s.png != nullptr) s.info = png_create_info_struct(s.png);
    if (s.png == nullptr || s.info == nullptr) {
        error = path + ": out of memory";
        return false;
    }
    // Must come before PngHeader, which already sends the first bytes through PngWrite.
    png_set_write_fn(s.png, &s.sink, PngWrite, PngFlush);
    const auto sheetWidth = static_cast<png_uint_32>(layout->columns * width);
    const auto sheetHeight = static_cast<png_uint_32>(layout->rows * height);
    if (!PngHeader(s.png, s.info, sheetWidth, sheetHeight) || s.sink.failed) {
        error = path + ": " + s.Reason();
        return false;
    }
    return true;
}

bool CSpriteSheet::AddFrame(std::span<const std::uint8_t> rgb, std::string& error) {
    if (!state_) {
        error = "no sprite sheet begun";
        return false;
    }
    State& s = *state_;
    const std::size_t line = static_cast<std::size_t>(s.width) * 3;
    // A frame that is too small is refused before anything is copied, and the sheet can still go
    // on.
    if (rgb.size() < line * static_cast<std::size_t>(s.height)) {
        error = s.path + ": a frame smaller than the sheet's";
        return false;
    }
    if (s.frames >= s.planned) {
        error = s.path + ": more frames than the sheet was laid out for (" +
                std::to_string(s.planned) + ")";
        // Reset only after the message is built, since `s` refers into the state. From here on the
        // sheet is gone, and further calls report that none is begun.
        state_.reset();
        return false;
    }
    const std::size_t column = static_cast<std::size_t>(s.frames % s.layout.columns);
    for (int y = 0; y < s.height; ++y) {
        // Places pixel row y of the frame inside the wide sheet row. With width 100 and 3 columns,
        // frame 4 falls in column 1, so its row y starts at byte y * 900 + 300.
        std::memcpy(s.row.data() + static_cast<std::size_t>(y) * s.Stride() + column * line,
                    rgb.data() + static_cast<std::size_t>(y) * line, line);
    }
    ++s.frames;
    if (s.frames % s.layout.columns == 0 && !s.FlushRow(error)) {
        state_.reset();
        return false;
    }
    return true;
}

bool CSpriteSheet::Finish(std::string& error) {
    if (!state_) {
        error = "no sprite sheet begun";
        return false;
    }
    State& s = *state_;
    // The row of frames begun, then the rows never reached, black.
    while (s.rowsWritten < s.layout.rows) {
        // The header has already promised the full height, so every row must be written. With 3
        // columns, 4 rows and 7 frames, two rows are out by now; this writes the third with one
        // frame in it, then a black fourth.
        if (!s.FlushRow(error)) {
            state_.reset();
            return false;
        }
    }
    std::string reason;
    if (!PngEnd(s.png, s.info) || s.sink.failed) {
        error = s.path + ": " + s.Reason();
        state_.reset();
        return false;
    }
    // Committed only after PngEnd, which writes the closing part of the PNG.
    if (!s.file.Commit(reason)) {
        error = s.path + ": " + reason;
        state_.reset();
        return false;
    }

    // The atlas: each frame's place and how long it shows, in order.
    nlohmann::ordered_json frames = nlohmann::ordered_json::object();
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    // Runs over the frames added, not those planned, so black places get no entry.
    for (int f = 0; f < s.frames; ++f) {
        const int x = (f % s.layout.columns) * s.width;
        const int y = (f / s.layout.columns) * s.height;
        // Named with the planned count, so the padding does not change when fewer frames were
        // added.
        const std::string name = FrameName(f, s.planned);
        // The duration is the difference of two rounded timestamps, so rounding errors do not pile
        // up: at 30 frames a second the first three frames last 33, 34 and 33 ms, 100 in all.
        frames[name] = {
            {"frame", {{"x", x}, {"y", y}, {"w", s.width}, {"h", s.height}}},
            {"rotated", false},
            {"trimmed", false},
            {"spriteSourceSize", {{"x", 0}, {"y", 0}, {"w", s.width}, {"h", s.height}}},
            {"sourceSize", {{"w", s.width}, {"h", s.height}}},
            {"duration", TimestampMs(f + 1, s.fps) - TimestampMs(f, s.fps)},
        };
        names.push_back(name);
    }
    const std::string image = FileName(s.path);
    nlohmann::ordered_json atlas = {
        {"frames", std::move(frames)},
        {"animations", {{std::filesystem::path(image).stem().string(), std::move(names)}}},
        {"meta",
         {{"app", "skinned-mesh"},
          {"version", "1.0"},
          {"image", image},
          {"format", "RGB888"},
          {"size", {{"w", s.layout.columns * s.width}, {"h", s.layout.rows * s.height}}},
          {"scale", "1"},
          {"frameRate", s.fps}}},
    };
    // A name that is not UTF-8 is written with U+FFFD where it is not.
    std::string text = atlas.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    text += '\n';
    // Worked out before the reset, because `s.path` goes away with the state.
    const std::string atlasPath = AtlasPath(s.path);
    state_.reset();
    // The image is already in place at this point, so a failure here concerns the atlas alone and
    // names its path.
    if (!WriteFileAtomically(atlasPath, text, reason)) {
        error = atlasPath + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace skm
