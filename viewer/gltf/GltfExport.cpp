/*
 * Turns a rig and its clips into one glTF 2.0 document, either JSON with its data inlined as
 * base64 or the binary container. MakeGltf grows a single JSON tree while Buffers collects the raw
 * arrays and hands back the accessor numbers the tree refers to. The order of building matters:
 * bone nodes come first, so that a bone's index is also its node's, then the skin, the meshes, the
 * animations and the scene, and the buffer is closed last. Curves that glTF cannot hold are
 * resampled by MakeTrack, and bones moved by constraints are solved and sampled by Bake. What
 * cannot be carried over is listed in the result, and WriteGltf puts the finished bytes on disk.
 */
#include "viewer/gltf/GltfExport.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>
#include <span>

#include "skm/anim/Curve.h"
#include "skm/anim/Pose.h"
#include "skm/anim/Sampler.h"
#include "skm/character/SolvePose.h"
#include "skm/ik/IkConstraints.h"
#include "skm/io/AtomicWrite.h"
#include "skm/rig/RigBounds.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

namespace {

using Json = nlohmann::ordered_json;

// glTF's numbers for what its accessors hold.
constexpr int kFloat = 5126;
constexpr int kUnsignedShort = 5123;
constexpr int kUnsignedInt = 5125;
// These two are buffer view targets, not component types: vertex attributes and triangle indices.
// View() leaves the target out when it is given 0, as for images, animation data and bind
// matrices.
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;

// How far apart along z the parts lie, the first drawn deepest: far below
// anything a 2D view shows, far above a float's rounding at a rig's scale.
constexpr float kPartStep = 1e-3f;

// Most a sub-step of a resampled rotation turns: slerp takes the shorter
// way between two keys, so no step may come near half a turn.
constexpr double kMostTurn = std::numbers::pi / 2.0;

// The most pieces one segment of a Bezier curve is cut into.
constexpr int kMostPieces = 4096;

// Three bytes become 24 bits, read off as four 6-bit digits; a tail of one or two bytes is filled
// with zero bits and padded with '='. The bytes "Ma" (0x4D 0x61) give n = 0x4D6100, digits 19, 22
// and 4, and so "TWE=".
std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Compared as i + 2 < size, since size - 2 would wrap round for an input shorter than two
    // bytes. The bytes go through unsigned char because a negative char would spread its sign over
    // the higher bits of n.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n =
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
            static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[n >> 18 & 63];
        out += kDigits[n >> 12 & 63];
        out += kDigits[n >> 6 & 63];
        out += kDigits[n & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) {
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        out += kDigits[n >> 18 & 63];
        out += kDigits[n >> 12 & 63];
        // The third digit exists only where there was a second byte; a single byte fills two
        // digits and takes two '='.
        out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// libpng's write callback: the io pointer is the string given to png_set_write_fn, so the file
// grows in memory piece by piece.
void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// Nothing to flush for a string, but the function must be given: with a null one libpng falls back
// to its own, which takes the io pointer for a FILE*.
void FlushPng(png_structp) {}

// An image as an RGBA PNG, by libpng; empty where libpng fails.
std::string EncodePng(const Image& image) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return out;
    png_infop info = png_create_info_struct(png);
    // Made before setjmp on purpose. An error in libpng jumps back there, and a vector constructed
    // after that point would have its destructor skipped.
    std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 4);
    // libpng reports an error in any call below by jumping to this test, which then reads as true.
    // The structs are freed and the partly written string is dropped, so the caller gets either a
    // whole PNG or an empty string.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendPng, FlushPng);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Pixels are packed with alpha in the top byte, while PNG wants the bytes red, green,
            // blue, alpha: 0x80FF0000 is written as FF 00 00 80.
            const std::uint32_t argb =
                image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                             static_cast<std::size_t>(x)];
            png_byte* p = &row[static_cast<std::size_t>(x) * 4];
            p[0] = static_cast<png_byte>(argb >> 16);
            p[1] = static_cast<png_byte>(argb >> 8);
            p[2] = static_cast<png_byte>(argb);
            p[3] = static_cast<png_byte>(argb >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Unpacks to red, green, blue, alpha, each 0 to 1, the order of glTF's colour factors: 0x80FF0000
// gives 1, 0, 0 and about 0.502.
std::array<double, 4> Rgba(std::uint32_t argb) {
    return {(argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
            (argb >> 24 & 0xFF) / 255.0};
}

// The quaternion of a turn about z.
std::array<float, 4> AboutZ(double angle) {
    // Half the angle goes into the quaternion: a quarter turn is (0, 0, 0.7071, 0.7071). A whole
    // turn therefore gives (0, 0, 0, -1), the same attitude with the sign reversed, which is why
    // callers keep successive angles continuous rather than wrapping them.
    return {0.0f, 0.0f, static_cast<float>(std::sin(angle / 2.0)),
            static_cast<float>(std::cos(angle / 2.0))};
}

// A 2D affine frame in double: (a c e; b d f).
struct Frame {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;
};

// A point goes through q first and then p, so a bone's world frame is Times(parent's world, own
// local). The arguments cannot be swapped.
Frame Times(const Frame& p, const Frame& q) {
    return {p.a * q.a + p.c * q.b, p.b * q.a + p.d * q.b,       p.a * q.c + p.c * q.d,
            p.b * q.c + p.d * q.d, p.a * q.e + p.c * q.f + p.e, p.b * q.e + p.d * q.f + p.f};
}

Frame Inverse(const Frame& m) {
    const double det = m.a * m.d - m.b * m.c;
    Frame r;
    r.a = m.d / det;
    r.b = -m.b / det;
    r.c = -m.c / det;
    r.d = m.a / det;
    // The translation is undone after the linear part: r's own 2x2 applied to -(e, f), so that
    // Times(r, m) is the identity. r.a to r.d must be set before these two lines.
    r.e = -(r.a * m.e + r.c * m.f);
    r.f = -(r.b * m.e + r.d * m.f);
    return r;
}

// Where a bone's glTF node puts it: translation, rotation about z, scale.
Frame LocalFrame(const BoneSetup& bone) {
    // Scale is applied first, then the turn, then the translation, the order in which glTF
    // composes a node. The angle is the setup's, not the one a constraint solves to, and skew is
    // left out.
    const double c = std::cos(bone.angle);
    const double s = std::sin(bone.angle);
    return {c * bone.scaleX, s * bone.scaleX, -s * bone.scaleY, c * bone.scaleY, bone.x, bone.y};
}

// The buffer and the accessors over it, as the file is built.
class Buffers {
public:
    // Keeps a reference to the document, which must outlive it. The bytes are addressed by offset,
    // so bin_ may reallocate freely as it grows.
    explicit Buffers(Json& root) : root_(root) {}

    int View(const void* data, std::size_t bytes, int target) {
        while (bin_.size() % 4 != 0) bin_ += '\0';
        // The offset is read after the padding and before the bytes are appended. Starting on a
        // multiple of four keeps floats and 32-bit indices aligned as glTF requires; after 5 bytes
        // of PNG the next view starts at 8, and the padding belongs to neither view.
        Json view = {{"buffer", 0}, {"byteOffset", bin_.size()}, {"byteLength", bytes}};
        if (target != 0) view["target"] = target;
        bin_.append(static_cast<const char*>(data), bytes);
        root_["bufferViews"].push_back(view);
        return static_cast<int>(root_["bufferViews"].size()) - 1;
    }

    // `width` floats an element; min and max where glTF asks for them.
    int Floats(const std::vector<float>& values, int width, const char* type, int target,
               bool bounds) {
        const int view = View(values.data(), values.size() * sizeof(float), target);
        Json accessor = {{"bufferView", view},
                         {"componentType", kFloat},
                         {"count", values.size() / static_cast<std::size_t>(width)},
                         {"type", type}};
        if (bounds) {
            // Seeded from the first element, so `values` must hold at least one when bounds are
            // asked for. i % width picks the component: the pairs (1, 5) and (3, 2) give min (1,
            // 2) and max (3, 5).
            std::vector<float> lo(values.begin(), values.begin() + width);
            std::vector<float> hi = lo;
            for (std::size_t i = 0; i < values.size(); ++i) {
                const std::size_t k = i % static_cast<std::size_t>(width);
                lo[k] = std::min(lo[k], values[i]);
                hi[k] = std::max(hi[k], values[i]);
            }
            accessor["min"] = lo;
            accessor["max"] = hi;
        }
        return Add(accessor);
    }

    // The element's width is read from `type`: four numbers for "VEC4", and one for anything else.
    // Another vector type would need its own case here, or the count would be wrong.
    int Shorts(const std::vector<std::uint16_t>& values, const char* type, int target) {
        const int view = View(values.data(), values.size() * sizeof(std::uint16_t), target);
        const std::size_t width = std::string_view(type) == "VEC4" ? 4 : 1;
        return Add({{"bufferView", view},
                    {"componentType", kUnsignedShort},
                    {"count", values.size() / width},
                    {"type", type}});
    }

    int Indices(const std::vector<std::uint32_t>& values) {
        const int view =
            View(values.data(), values.size() * sizeof(std::uint32_t), kElementArrayBuffer);
        return Add({{"bufferView", view},
                    {"componentType", kUnsignedInt},
                    {"count", values.size()},
                    {"type", "SCALAR"}});
    }

    // Given out by reference so that MakeGltf can pad the end and embed the bytes. That has to
    // wait until the last view is in, because the buffer's length is written down at that point.
    std::string& Bin() { return bin_; }

private:
    // An accessor's number is its place in the array, so accessors are only ever appended;
    // inserting one would shift the numbers already handed out.
    int Add(const Json& accessor) {
        root_["accessors"].push_back(accessor);
        return static_cast<int>(root_["accessors"].size()) - 1;
    }

    Json& root_;
    std::string bin_;
};

// One moment of a resampled or keyed track: the key whose segment it lies
// in and how far along it (its curve's progress, 0 to 1).
struct Sample {
    double time;
    // An index into the arrays KeyTimes fills, which may have a holding key added at either end;
    // it is not the index of the timeline's own key.
    std::size_t key;
    // 0 means the key's own value. A curve that overshoots can take this outside 0 to 1.
    double progress;
};

// A track of samples and how glTF runs between them.
struct Track {
    std::vector<Sample> samples;
    const char* interpolation = "LINEAR";
    bool spline = false;  // CUBICSPLINE: tangents from the keys' Bezier handles
};

// Whether a Bezier curve's time runs straight along it (handles at a third
// and two thirds of the time): its value is then a cubic in time, which a
// cubic spline holds exactly.
bool CubicInTime(const Curve& curve) {
    // With the handles there, x(s) = s(1-s)^2 + 2s^2(1-s) + s^3 = s: the curve's parameter is the
    // time itself. The small allowance takes in the rounding of a third and two thirds.
    return curve.kind == CurveKind::Bezier && std::abs(curve.x1 - 1.0 / 3.0) < 1e-6 &&
           std::abs(curve.x2 - 2.0 / 3.0) < 1e-6;
}

// The pieces one segment of a Bezier curve is cut into so that straight
// lines between them stay within `most` of its progress; the error that is
// left goes to `worst`.
int PiecesFor(const Curve& curve, double most, double& worst) {
    // Tries 1, 2, 4, ... equal pieces of time and probes each at 15 inner points against the
    // straight line between its ends. With n = 2, i = 1 and k = 8 the probe lies at (1 + 0.5) / 2
    // = 0.75 of the segment.
    for (int n = 1;; n *= 2) {
        double error = 0.0;
        for (int i = 0; i < n; ++i) {
            const double from = CurveProgress(curve, static_cast<double>(i) / n);
            const double to = CurveProgress(curve, static_cast<double>(i + 1) / n);
            for (int k = 1; k < 16; ++k) {
                const double f = k / 16.0;
                const double t = (i + f) / n;
                error = std::max(error, std::abs(from + (to - from) * f - CurveProgress(curve, t)));
            }
        }
        // At the limit the pieces are accepted even if they miss `most`. The error really left is
        // still passed on, so the export reports it rather than the error that was hoped for.
        if (error <= most || n >= kMostPieces) {
            worst = std::max(worst, error);
            return n;
        }
    }
}

// The track for keys at `times` with `curves`, whose segments change the
// value by `change[k]` (in position units: how far a vertex may move), each
// sub-step of a segment at most `turn` of it where that is given (a
// rotation's turn, in radians). `error` gains the most a resampled segment
// moves a vertex.
Track MakeTrack(const std::vector<float>& times, const std::vector<Curve>& curves,
                const std::vector<double>& change, const std::vector<double>& turn, bool splineable,
                double tolerance, double& error, bool& resampled) {
    Track track;
    const std::size_t n = times.size();
    // Looks at segments only: the last key's curve leads nowhere and is not asked. For a single
    // key there is no segment, and the answer is true.
    const auto all = [&](auto is) {
        for (std::size_t k = 0; k + 1 < n; ++k) {
            if (!is(curves[k], k)) return false;
        }
        return true;
    };
    // One key has nothing to run towards, and a track stepped throughout is exactly what STEP
    // does, so both keep their keys as they are, without error or resampling.
    if (n == 1 || all([](const Curve& c, std::size_t) { return c.kind == CurveKind::Stepped; })) {
        for (std::size_t k = 0; k < n; ++k) track.samples.push_back({times[k], k, 0.0});
        track.interpolation = "STEP";
        return track;
    }
    // A linear rotation counts as straight only if no segment turns more than a quarter turn. A
    // larger one must be cut, because slerp between its two ends could go round the other way.
    const bool straight = all([&](const Curve& c, std::size_t k) {
        return c.kind == CurveKind::Linear && (turn.empty() || std::abs(turn[k]) <= kMostTurn);
    });
    // Linear segments may sit among the cubic ones, since a cubic with the right end slopes is a
    // straight line. A stepped segment may not: a spline cannot jump, so such a track falls
    // through to resampling.
    if (!straight && splineable && all([](const Curve& c, std::size_t) {
            return c.kind == CurveKind::Linear || CubicInTime(c);
        })) {
        for (std::size_t k = 0; k < n; ++k) track.samples.push_back({times[k], k, 0.0});
        track.interpolation = "CUBICSPLINE";
        track.spline = true;
        return track;
    }
    // Only ever set, never cleared, so that the caller can count the tracks that were not written
    // key for key. A long linear turn counts too, though it adds nothing to `error`.
    resampled = resampled || !straight;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const Curve& curve = curves[k];
        const double t0 = times[k];
        const double t1 = times[k + 1];
        int pieces = 1;
        if (curve.kind == CurveKind::Stepped) {
            // Held to the next key, which a sample just before it keeps.
            track.samples.push_back({t0, k, 0.0});
            // The nearest float below the next key, so the jump takes the smallest step of time a
            // float can express. Where the two keys are neighbouring floats this is the first
            // key's own time, and the second sample is left out.
            const float before = std::nextafter(times[k + 1], times[k]);
            if (before > times[k]) track.samples.push_back({before, k, 0.0});
            continue;
        }
        if (curve.kind == CurveKind::Bezier) {
            double worst = 0.0;
            // Turns a distance into a share of progress: a segment that moves a vertex 200 units,
            // with a tolerance of 0.1, may be off by 0.0005. A segment that changes nothing
            // accepts any error in progress, and avoids the division by zero.
            pieces = PiecesFor(curve, change[k] > 0.0 ? tolerance / change[k] : 1.0, worst);
            error = std::max(error, worst * change[k]);
        }
        if (!turn.empty()) {
            // A linear turn of one and a half pi needs 3 pieces of a quarter turn each. For a turn
            // of zero the ceiling is 0, and the maximum keeps the one piece.
            pieces = std::max(pieces, static_cast<int>(std::ceil(std::abs(turn[k]) / kMostTurn)));
        }
        // Only the start of each piece is added. Its end is the start of the next piece or
        // segment, and the last key is added after the loop.
        for (int i = 0; i < pieces; ++i) {
            const double f = static_cast<double>(i) / pieces;
            // Pieces are even in time, so a Bezier segment needs its curve evaluated there; for a
            // linear one the progress is the fraction of time itself.
            const double progress = curve.kind == CurveKind::Bezier ? CurveProgress(curve, f) : f;
            track.samples.push_back({t0 + (t1 - t0) * f, k, progress});
        }
    }
    track.samples.push_back({times[n - 1], n - 1, 0.0});
    // Float times that rounding made equal keep the first.
    std::vector<Sample> kept;
    for (const Sample& s : track.samples) {
        // Compared as floats, because that is how AddChannel writes them, and glTF demands
        // strictly increasing times: two doubles that differ may round to the same float.
        if (kept.empty() || static_cast<float>(s.time) > static_cast<float>(kept.back().time)) {
            kept.push_back(s);
        }
    }
    track.samples = std::move(kept);
    return track;
}

// One animation being written: its samplers and channels.
struct Animation {
    // Each channel is pushed right after its own sampler and names it as the last in the array, so
    // the two arrays stay in step.
    Json samplers = Json::array();
    Json channels = Json::array();
};

// A track's output, `width` values a sample, from `value(key, progress)`;
// for a cubic spline, each key's in-tangent, value and out-tangent, the
// tangents from the Bezier handles of the segments either side.
template <typename Value>
void AddChannel(Buffers& buffers, Animation& animation, const Track& track,
                const std::vector<float>& times, const std::vector<Curve>& curves, int width,
                const char* type, Value value, Json target) {
    // One input time per sample; `output` gets whatever `value` returns for it, or three times as
    // much for a spline.
    std::vector<float> input;
    std::vector<float> output;
    for (const Sample& s : track.samples) {
        input.push_back(static_cast<float>(s.time));
        const std::vector<double> v = value(s.key, s.progress);
        // Resampled, linear and stepped tracks need no tangents, and the curve's shape is already
        // in the sample's progress.
        if (!track.spline) {
            output.insert(output.end(), v.begin(), v.end());
            continue;
        }
        // The slopes a key's segments leave and reach it with, per second.
        const std::size_t k = s.key;
        // The first key has no segment before it and the last none after, so their outer tangents
        // stay zero.
        std::vector<double> in(static_cast<std::size_t>(width), 0.0);
        std::vector<double> out(static_cast<std::size_t>(width), 0.0);
        if (k > 0) {
            const std::vector<double> from = value(k - 1, 0.0);
            const Curve& c = curves[k - 1];
            // The Bezier's end slope is 3(1 - y2) of the segment's change, which holds per unit of
            // time only because MakeTrack lets nothing but CubicInTime curves into a spline. With
            // y2 = 0.9, a change of 10 over 2 seconds arrives at 0.3 * 10 / 2 = 1.5 a second. A
            // linear segment has slope 1.
            const double slope = c.kind == CurveKind::Bezier ? 3.0 * (1.0 - c.y2) : 1.0;
            for (int i = 0; i < width; ++i) {
                in[static_cast<std::size_t>(i)] =
                    (v[static_cast<std::size_t>(i)] - from[static_cast<std::size_t>(i)]) * slope /
                    (times[k] - times[k - 1]);
            }
        }
        if (k + 1 < times.size()) {
            const std::vector<double> to = value(k + 1, 0.0);
            const Curve& c = curves[k];
            // The same at the segment's start, where the slope is 3 * y1: a handle with y1 = 0
            // leaves the key at rest, and y1 = 1/3 leaves it as a straight line would.
            const double slope = c.kind == CurveKind::Bezier ? 3.0 * c.y1 : 1.0;
            for (int i = 0; i < width; ++i) {
                out[static_cast<std::size_t>(i)] =
                    (to[static_cast<std::size_t>(i)] - v[static_cast<std::size_t>(i)]) * slope /
                    (times[k + 1] - times[k]);
            }
        }
        // glTF fixes this order for each key of a CUBICSPLINE output; a reader finds the value in
        // the middle of the three.
        const std::array<const std::vector<double>*, 3> parts = {&in, &v, &out};
        for (const std::vector<double>* part : parts) {
            for (double x : *part) output.push_back(static_cast<float>(x));
        }
    }
    // The times carry min and max, which glTF requires of an animation's input; the output needs
    // neither.
    const int in = buffers.Floats(input, 1, "SCALAR", 0, true);
    const int out = buffers.Floats(output, width, type, 0, false);
    animation.samplers.push_back(
        {{"input", in}, {"interpolation", track.interpolation}, {"output", out}});
    animation.channels.push_back(
        {{"sampler", animation.samplers.size() - 1}, {"target", std::move(target)}});
}

// A clip's keys, and a final key at its end (and one at its start) holding
// the value there, so that every channel spans the clip and a loop restarts
// where the clip does.
template <typename K>
void KeyTimes(const std::vector<K>& keys, float duration, std::vector<float>& times,
              std::vector<Curve>& curves, std::vector<std::size_t>& from) {
    // Fills three arrays of equal length, `from` leading back to the key each entry takes its
    // value from. Keys at 0.5 and 1 in a clip of 2 seconds give times 0, 0.5, 1, 2 and from 0, 0,
    // 1, 1. `keys` must not be empty; callers pass over empty timelines.
    times.clear();
    curves.clear();
    from.clear();
    // A hold runs between two equal values: stepped in a stepped timeline,
    // straight in any other.
    bool stepped = true;
    // The last key's curve is not asked, as no segment follows it. A single key leaves this true,
    // so its holds are stepped and the whole track can be written as STEP.
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
        stepped = stepped && keys[k].curve.kind == CurveKind::Stepped;
    }
    const Curve hold{stepped ? CurveKind::Stepped : CurveKind::Linear};
    if (keys.front().time > 0.0f) {
        times.push_back(0.0f);
        curves.push_back(hold);
        from.push_back(0);
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        times.push_back(keys[k].time);
        curves.push_back(keys[k].curve);
        from.push_back(k);
    }
    if (keys.back().time < duration) {
        // The last key's own curve led nowhere until now; with the end key added it would shape
        // the segment up to it, so it is replaced. The curve pushed with the end key only keeps
        // the arrays the same length.
        curves.back() = hold;
        times.push_back(duration);
        curves.push_back(hold);
        from.push_back(keys.size() - 1);
    }
}

// Falls back to the index, as in "bone 3", where the list of names is short or the name is empty.
std::string BoneName(const Rig& rig, std::size_t bone) {
    return bone < rig.boneNames.size() && !rig.boneNames[bone].empty()
               ? rig.boneNames[bone]
               : "bone " + std::to_string(bone);
}

// The bones the rig's constraints set: the chain of each constraint that
// solves (enabled, of one or two bones, its first bone and target in the
// skeleton), as CIkConstraints::Apply passes the others over.
std::vector<std::size_t> ConstrainedBones(const Rig& rig) {
    std::vector<bool> set(rig.bones.size(), false);
    const auto in = [&](std::int32_t bone) {
        return bone >= 0 && static_cast<std::size_t>(bone) < rig.bones.size();
    };
    for (const IkConstraint& k : rig.ik) {
        if (!k.enabled || (k.count != 1 && k.count != 2) || !in(k.bones[0]) || !in(k.target)) {
            continue;
        }
        set[static_cast<std::size_t>(k.bones[0])] = true;
        // A second bone outside the skeleton is left unmarked, but does not stop the first from
        // being marked.
        if (k.count == 2 && in(k.bones[1])) set[static_cast<std::size_t>(k.bones[1])] = true;
    }
    std::vector<std::size_t> bones;
    // Collected from flags, so a bone in two constraints appears once, and in ascending order.
    // That order is the one At() and Bake() give their angles in.
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (set[i]) bones.push_back(i);
    }
    return bones;
}

// The rig posed at rest or by a clip at a time, its constraints solved as
// the runtime solves a pose alone (CCharacterInstance::PoseAt), the angles
// of `bones` read off.
class ConstraintSolve {
public:
    // Holds the rig by reference, so the rig must outlive it. The poses and mixes are sized once
    // here and reused as scratch space by every call of At(), which therefore changes the object.
    ConstraintSolve(const Rig& rig, std::vector<std::size_t> bones)
        : rig_(rig),
          bones_(std::move(bones)),
          skeleton_(rig.bones, rig.bind),
          rest_(rig.bones.size()),
          pose_(rig.bones.size()),
          mixes_(rig.ik.size()) {
        skeleton_.Init();
        RestPose(rig.bones, rest_);
    }

    const std::vector<std::size_t>& Bones() const { return bones_; }

    // Each bone's solved angle, in the order of Bones(); `clip` null for
    // the rest pose.
    void At(const Clip* clip, double time, std::vector<double>& angles) {
        // Wiped on each call, so that a mix written for an earlier time or another clip cannot
        // carry over to a constraint this clip does not key.
        std::fill(mixes_.begin(), mixes_.end(), std::numeric_limits<float>::quiet_NaN());
        // Without a clip, or where the clip cannot be sampled, the rest pose is solved instead.
        if (clip == nullptr || !SampleClip(*clip, time, rest_, pose_, nullptr, mixes_)) {
            std::copy(rest_.begin(), rest_.end(), pose_.begin());
        }
        ApplyPose(pose_, skeleton_);
        // Reset before every solve: Bake asks for times out of order as it halves its pieces, and
        // each answer must depend on its own time alone.
        ik_.Reset(rig_.ik);
        SolvePose(rig_.ik,
                  clip != nullptr ? std::span<const float>(mixes_) : std::span<const float>{}, ik_,
                  skeleton_);
        angles.resize(bones_.size());
        for (std::size_t i = 0; i < bones_.size(); ++i) {
            angles[i] = skeleton_.Bones()[bones_[i]].angle;
        }
    }

private:
    const Rig& rig_;
    std::vector<std::size_t> bones_;
    CSkeleton skeleton_;
    CIkConstraints ik_;
    std::vector<BoneLocal> rest_;
    std::vector<BoneLocal> pose_;
    std::vector<float> mixes_;
};

// a's difference from b as the shorter turn.
double Turn(double a, double b) { return std::remainder(a - b, 2.0 * std::numbers::pi); }

// Samples of the constrained bones' solved angles, one set of times for all.
struct Baked {
    std::vector<float> times;
    // As long as `times`, with each entry in the order of ConstraintSolve::Bones().
    std::vector<std::vector<double>> angles;  // per sample, per bone
};

// The constrained bones' solved angles through a clip, sampled so that
// straight lines between samples (glTF's slerp about z) stay within `most`
// radians of the solve at 7 points of each piece, each piece turning at
// most a quarter turn. The clip is cut at every key of every timeline,
// where a solve may turn sharply or jump; between keys each piece is halved
// until it holds. `worst` gains each bone's largest error, in radians.
Baked Bake(ConstraintSolve& solve, const Clip& clip, double most, std::vector<double>& worst) {
    std::vector<float> cuts = {0.0f, clip.duration};
    for (const Timeline& timeline : clip.timelines) {
        for (const Key& key : timeline.keys) {
            if (key.time > 0.0f && key.time < clip.duration) cuts.push_back(key.time);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    // Timelines often share key times, and a cut given twice would make an empty span. In a clip
    // of no length 0 and the duration merge as well: the loop over spans does not run, and the add
    // at the end leaves one sample.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    Baked baked;
    const std::size_t n = solve.Bones().size();
    worst.assign(n, 0.0);
    std::vector<double> probe;
    const auto at = [&](double t) {
        std::vector<double> angles;
        solve.At(&clip, t, angles);
        return angles;
    };
    const auto add = [&](float t, std::vector<double> angles) {
        // Unwound from the sample before, so each step is the shorter turn.
        if (!baked.angles.empty()) {
            for (std::size_t i = 0; i < n; ++i) {
                // After 3.1, a solved angle of -3.1 is stored as 3.183: the difference, -6.2, is
                // 0.083 the short way round. Without this the halved angle in AboutZ would flip
                // the quaternion's sign between neighbouring samples.
                angles[i] = baked.angles.back()[i] + Turn(angles[i], baked.angles.back()[i]);
            }
        }
        baked.times.push_back(t);
        baked.angles.push_back(std::move(angles));
    };
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        const double t0 = cuts[c];
        // Up to the float just before the next cut: a stepped key or a
        // keyed mix may jump there.
        const float end = std::nextafter(cuts[c + 1], cuts[c]);
        // Where the cuts are neighbouring floats there is nothing between them, and the span runs
        // to the next cut itself.
        const double t1 = end > cuts[c] ? end : cuts[c + 1];
        // Halving stops at this length whether or not the piece holds, which is twelve halvings of
        // the span (2^12 = 4096). A jump inside a span could otherwise be halved without end.
        const double least = (t1 - t0) / kMostPieces;
        struct Piece {
            double from, to;
            std::vector<double> a, b;
        };
        // Each piece carries the solved angles at both its ends, so that splitting it costs no
        // solve beyond those already made.
        std::vector<Piece> stack = {{t0, t1, at(t0), at(t1)}};
        while (!stack.empty()) {
            Piece piece = std::move(stack.back());
            stack.pop_back();
            std::vector<double> error(n, 0.0);
            bool holds = true;
            std::vector<double> middle;
            for (int k = 1; k < 8; ++k) {
                const double f = k / 8.0;
                probe = at(piece.from + (piece.to - piece.from) * f);
                for (std::size_t i = 0; i < n; ++i) {
                    // What a player will show at this time: the shorter way from a to b, as slerp
                    // goes. The solve is compared with it by Turn again, so a difference of a
                    // whole turn counts as none.
                    const double line = piece.a[i] + Turn(piece.b[i], piece.a[i]) * f;
                    error[i] = std::max(error[i], std::abs(Turn(probe[i], line)));
                    holds = holds && error[i] <= most;
                }
                // k = 4 is f = 0.5, the time the piece would be split at; its solve is kept to
                // serve as the end of one half and the start of the other.
                if (k == 4) middle = probe;
            }
            for (std::size_t i = 0; i < n; ++i) {
                // A piece can match at its probes and still turn too far for its direction to be
                // certain, so the turn is limited separately.
                holds = holds && std::abs(Turn(piece.b[i], piece.a[i])) <= kMostTurn;
            }
            if (holds || piece.to - piece.from <= least) {
                // Only accepted pieces count towards the error. One accepted for its length alone
                // counts as well, so a miss shows up in the result.
                for (std::size_t i = 0; i < n; ++i) worst[i] = std::max(worst[i], error[i]);
                // Adds the start only; the end is added as the start of the next piece, or after
                // the loop. Pieces come off the stack in order of time, which the unwinding in
                // `add` depends on.
                add(static_cast<float>(piece.from), std::move(piece.a));
                continue;
            }
            const double mid = (piece.from + piece.to) / 2.0;
            // Later half first on the stack, so the earlier comes off first.
            stack.push_back({mid, piece.to, middle, std::move(piece.b)});
            stack.push_back({piece.from, mid, std::move(piece.a), std::move(middle)});
        }
        // The value just before the cut, so that a jump at the cut is not smeared back over the
        // last piece. Where t1 is the cut itself, the next span or the closing add supplies this
        // sample.
        if (t1 < cuts[c + 1]) add(static_cast<float>(t1), at(t1));
    }
    // The spans add only their starts and the moment before a cut, so the clip's very end is still
    // to come.
    add(clip.duration, at(clip.duration));
    // Float times that rounding made equal keep the first.
    Baked kept;
    for (std::size_t s = 0; s < baked.times.size(); ++s) {
        if (kept.times.empty() || baked.times[s] > kept.times.back()) {
            kept.times.push_back(baked.times[s]);
            kept.angles.push_back(std::move(baked.angles[s]));
        }
    }
    return kept;
}

}  // namespace

std::optional<GltfForm> GltfFormOf(const std::string& file) {
    // In any case, as the command line takes it.
    const auto ends = [&](std::string_view tail) {
        // Wants at least one character before the ending, so ".glb" alone is no form while "a.GLB"
        // is the binary one. It also keeps the subtraction below from wrapping.
        if (file.size() <= tail.size()) return false;
        for (std::size_t i = 0; i < tail.size(); ++i) {
            // tolower is undefined for a negative char, which a name in UTF-8 can contain, hence
            // the cast. The endings passed in must be lower case, as only the file's letters are
            // lowered.
            const auto c = static_cast<unsigned char>(file[file.size() - tail.size() + i]);
            if (std::tolower(c) != tail[i]) return false;
        }
        return true;
    };
    if (ends(".glb")) return GltfForm::Binary;
    if (ends(".gltf")) return GltfForm::Json;
    return std::nullopt;
}

bool MakeGltf(const Rig& rig, const GltfSettings& settings, GltfExport& out, std::string& error) {
    // Cleared first, so that a call that fails leaves nothing of an earlier export, and the counts
    // and lists below start from empty.
    out = {};
    if (rig.bones.empty()) {
        error = "the rig has no bones";
        return false;
    }
    // Checked before anything is built: further down, bone indices are cast to 16 bits without
    // another test.
    if (rig.bones.size() > kMostGltfBones) {
        error = "the rig has " + std::to_string(rig.bones.size()) +
                " bones, and a vertex names its joints in 16 bits: at most " +
                std::to_string(kMostGltfBones);
        return false;
    }
    const RigFraming framing = FrameRig(rig);
    const WorldBounds& box = framing.bounds;
    // The diagonal of the rig's bounds, used as the farthest a vertex may lie from a bone: bounds
    // of 300 by 400 give 500. An empty box counts as 1, and the floor keeps later divisions by the
    // size away from zero.
    out.size = box.empty ? 1.0
                         : std::max(1e-6, std::hypot(static_cast<double>(box.maxX - box.minX),
                                                     static_cast<double>(box.maxY - box.minY)));
    out.tolerance = settings.tolerance * out.size;

    Json root;
    root["asset"] = {{"version", "2.0"}, {"generator", "skinned-mesh"}};
    // The key is made here to fix its place, since the ordered JSON keeps the order of insertion;
    // the names are added once it is known which are needed.
    root["extensionsUsed"] = Json::array();
    Buffers buffers(root);
    const std::size_t boneCount = rig.bones.size();

    // Bones: a node each, with its rest translation, turn and scale. A
    // vertex moves by the errors of every bone above it together: each
    // channel's share of the tolerance is the deepest chain's.
    std::vector<Frame> world(boneCount);
    // Counts the bones from the root down to each one, the root being 1. One pass is enough
    // because a parent comes before its children; the loops over bones below rely on the same
    // order.
    std::vector<std::size_t> depth(boneCount, 1);
    for (std::size_t i = 1; i < boneCount; ++i) {
        const std::int32_t parent = rig.bones[i].parent;
        if (parent >= 0) depth[i] = depth[static_cast<std::size_t>(parent)] + 1;
    }
    // One share more for a part's deform, which adds to its bones'.
    const double share =
        out.tolerance / static_cast<double>(*std::max_element(depth.begin(), depth.end()) + 1);
    // The bones a constraint sets rest where the rig is drawn at rest, its
    // constraints solved; the skin's bind stays the setup's.
    ConstraintSolve solve(rig, ConstrainedBones(rig));
    std::vector<float> restAngle(boneCount);
    for (std::size_t i = 0; i < boneCount; ++i) restAngle[i] = rig.bones[i].angle;
    std::vector<bool> constrained(boneCount, false);
    if (!solve.Bones().empty()) {
        std::vector<double> angles;
        // With no clip the rest pose is solved, and its angles replace the setup's in the nodes
        // only; `world` below is still built from the setup.
        solve.At(nullptr, 0.0, angles);
        for (std::size_t i = 0; i < angles.size(); ++i) {
            restAngle[solve.Bones()[i]] = static_cast<float>(angles[i]);
            constrained[solve.Bones()[i]] = true;
        }
    }
    for (std::size_t i = 0; i < boneCount; ++i) {
        const BoneSetup& b = rig.bones[i];
        Json node = {{"name", BoneName(rig, i)}};
        // Translation, rotation and scale are written only where they differ from glTF's defaults
        // of zero, no turn and one.
        if (b.x != 0.0f || b.y != 0.0f) node["translation"] = {b.x, b.y, 0.0f};
        if (restAngle[i] != 0.0f) node["rotation"] = AboutZ(restAngle[i]);
        if (b.scaleX != 1.0f || b.scaleY != 1.0f) node["scale"] = {b.scaleX, b.scaleY, 1.0f};
        const Frame local = LocalFrame(b);
        // Reads the parent's frame, already complete because parents come first. The line that
        // adds the children needs the same, as it writes into the parent's node.
        world[i] = b.parent < 0 ? local : Times(world[static_cast<std::size_t>(b.parent)], local);
        if (ComposedApart(b)) {
            node["extras"] = {{"skew", b.skew},
                              {"inheritTranslation", b.inheritTranslation},
                              {"inheritRotation", b.inheritRotation},
                              {"inheritScale", b.inheritScale},
                              {"inheritReflection", b.inheritReflection}};
        }
        // One node a bone, pushed before any other, so node i is bone i. The skin's joints, the
        // children and the animation targets all use the bone's index as it stands.
        root["nodes"].push_back(node);
        if (b.parent >= 0)
            root["nodes"][static_cast<std::size_t>(b.parent)]["children"].push_back(i);
    }
    if (std::any_of(rig.bones.begin(), rig.bones.end(), ComposedApart)) {
        out.lost.push_back(
            "a bone's skew and inherit modes (glTF nodes compose translation, rotation and "
            "scale only; they are kept in the node's extras)");
    }

    // The skin: the inverse of each bone's rest frame in the bind frame the
    // rig's vertices are given in, the joint's or the bone's own.
    {
        std::vector<float> inverse;
        for (std::size_t i = 0; i < boneCount; ++i) {
            const BoneSetup& b = rig.bones[i];
            Frame bind = world[i];
            if (rig.bind == BindFrame::Joint) {
                // A joint's frame has the bone's position but neither its turn nor its scale: the
                // parent's full frame with only a translation after it.
                const Frame offset{1.0, 0.0, 0.0, 1.0, b.x, b.y};
                bind = b.parent < 0 ? offset
                                    : Times(world[static_cast<std::size_t>(b.parent)], offset);
            }
            const Frame m = Inverse(bind);
            // glTF stores matrices column by column, so the 2D frame's (a, b), (c, d) and (e, f)
            // land in the first, second and fourth columns. The third leaves z alone, which keeps
            // the parts' depths through skinning.
            const float column[16] = {static_cast<float>(m.a),
                                      static_cast<float>(m.b),
                                      0,
                                      0,
                                      static_cast<float>(m.c),
                                      static_cast<float>(m.d),
                                      0,
                                      0,
                                      0,
                                      0,
                                      1,
                                      0,
                                      static_cast<float>(m.e),
                                      static_cast<float>(m.f),
                                      0,
                                      1};
            inverse.insert(inverse.end(), column, column + 16);
        }
        Json skin = {{"inverseBindMatrices", buffers.Floats(inverse, 16, "MAT4", 0, false)},
                     {"skeleton", 0},
                     {"joints", Json::array()}};
        for (std::size_t i = 0; i < boneCount; ++i) skin["joints"].push_back(i);
        if (rig.skinning == SkinningMethod::DualComplex) {
            skin["extras"] = {{"skinning", "dual-complex"}};
            out.lost.push_back(
                "dual-complex skinning (glTF skins are linear; noted in the skin's extras)");
        }
        root["skins"].push_back(skin);
    }

    // Images, once each, as PNG.
    if (!rig.parts.empty()) {
        // One sampler, named as 0 by each texture below. Without parts there are no textures, and
        // it is left out.
        root["samplers"].push_back(
            {{"magFilter", 9729}, {"minFilter", 9729}, {"wrapS", 33071}, {"wrapT", 33071}});
    }
    // The texture made for each image, -1 until a part first asks for it. Parts sharing an image
    // share its texture, and an image that no part uses is not written.
    std::vector<int> imageOf(rig.images.size(), -1);
    const auto textureOf = [&](std::size_t image) {
        if (imageOf[image] < 0) {
            const std::string png = EncodePng(rig.images[image].image);
            Json entry = {{"name", rig.images[image].name}, {"mimeType", "image/png"}};
            if (settings.form == GltfForm::Json) {
                // In the JSON form the data URI already names the type. The binary form puts the
                // PNG in the buffer instead, where only mimeType says what the bytes are.
                entry.erase("mimeType");
                entry["uri"] = "data:image/png;base64," + Base64(png);
            } else {
                entry["bufferView"] = buffers.View(png.data(), png.size(), 0);
            }
            root["images"].push_back(entry);
            root["textures"].push_back({{"sampler", 0}, {"source", root["images"].size() - 1}});
            imageOf[image] = static_cast<int>(root["textures"].size()) - 1;
        }
        return imageOf[image];
    };

    // Meshes: the rig's own vertices, then a mesh per part in draw order,
    // each one step nearer the viewer.
    const std::size_t own = OwnVertices(rig);
    const std::size_t ownTriangles = OwnTriangles(rig);
    struct Piece {
        std::size_t first, count, firstTriangle, triangles;
        int part;  // -1 for the rig's own vertices
    };
    std::vector<Piece> pieces;
    // The rig's own vertices and triangles are taken to lie at the front of the arrays, before
    // those of the parts, and are drawn deepest.
    if (own > 0) pieces.push_back({0, own, 0, ownTriangles, -1});
    for (std::size_t p = 0; p < rig.parts.size(); ++p) {
        const MeshPart& part = rig.parts[p];
        // A part has one texture coordinate a vertex, so the length of its list is its vertex
        // count.
        pieces.push_back({part.firstVertex, part.uv.size(), part.firstTriangle, part.triangleCount,
                          static_cast<int>(p)});
    }
    // Each part's morph targets: every deform key of every clip, in turn.
    struct Target {
        std::size_t clip, timeline, key;
    };
    // A target's place in its part's list is its number in the mesh. The keys of one timeline
    // stand together and in order: 3 keys in the first clip and 2 in the second become targets 0
    // to 2 and 3 to 4. The clips' weights below depend on this layout.
    std::vector<std::vector<Target>> targets(rig.parts.size());
    for (std::size_t c = 0; c < rig.clips.size(); ++c) {
        for (std::size_t t = 0; t < rig.clips[c].parts.size(); ++t) {
            const PartTimeline& timeline = rig.clips[c].parts[t];
            if (timeline.channel != PartChannel::Deform || timeline.part < 0 ||
                static_cast<std::size_t>(timeline.part) >= rig.parts.size()) {
                continue;
            }
            for (std::size_t k = 0; k < timeline.keys.size(); ++k) {
                targets[static_cast<std::size_t>(timeline.part)].push_back({c, t, k});
            }
        }
    }
    // Both stay -1 for a part without vertices, which gets no mesh; the clips check for this
    // before they aim a channel at the part.
    std::vector<int> nodeOfPart(rig.parts.size(), -1);
    std::vector<int> materialOfPart(rig.parts.size(), -1);
    for (std::size_t piece = 0; piece < pieces.size(); ++piece) {
        const Piece& at = pieces[piece];
        // Taken from the place in draw order, so a part that is skipped for having no vertices
        // still uses up its step: the third piece lies at 0.002 either way.
        const float z = static_cast<float>(piece) * kPartStep;
        std::vector<float> positions;
        std::vector<float> uvs;
        std::vector<std::uint16_t> joints;
        std::vector<float> weights;
        for (std::size_t v = at.first; v < at.first + at.count; ++v) {
            const MeshVertex& vertex = rig.vertices[v];
            positions.insert(positions.end(), {vertex.x, vertex.y, z});
            // Up to four bones, each once; glTF's weights sum to 1, and a
            // vertex bound to none follows the root.
            std::array<std::uint16_t, 4> j{};
            std::array<double, 4> w{};
            int used = 0;
            for (int i = 0; i < std::min(vertex.influenceCount, 4); ++i) {
                const auto bone = static_cast<std::uint16_t>(vertex.boneIndex[i]);
                // A weightless influence takes no slot, so its joint stays 0 as glTF wants for
                // unused entries.
                if (vertex.weight[i] == 0.0f) continue;
                int slot = 0;
                while (slot < used && j[static_cast<std::size_t>(slot)] != bone) ++slot;
                if (slot == used) j[static_cast<std::size_t>(used++)] = bone;
                // Added rather than assigned, because a vertex may name a bone twice and glTF
                // allows a joint only once: bone 2 at 0.5 and again at 0.25 with bone 5 at 0.25
                // become 2 at 0.75 and 5 at 0.25.
                w[static_cast<std::size_t>(slot)] += vertex.weight[i];
            }
            double sum = 0.0;
            for (double x : w) sum += x;
            // Catches weights that cancel out as well as a vertex without influences; either would
            // divide by zero below.
            if (used == 0 || sum == 0.0) {
                j = {};
                w = {1.0, 0.0, 0.0, 0.0};
                sum = 1.0;
            }
            joints.insert(joints.end(), j.begin(), j.end());
            // Scaled to sum to 1, which also makes up for influences beyond the fourth: 0.6 and
            // 0.2 become 0.75 and 0.25.
            for (double x : w) weights.push_back(static_cast<float>(x / sum));
            if (at.part >= 0) {
                const MeshPart& part = rig.parts[static_cast<std::size_t>(at.part)];
                const TexCoord uv = part.uv[v - at.first];
                const Image& image = rig.images[static_cast<std::size_t>(part.image)].image;
                float u = uv.u;
                float t = uv.v;
                if (part.hasRegion && image.width > 0 && image.height > 0) {
                    // A part's coordinates run over its region, glTF's over the whole image. With
                    // a region at x = 64, 32 wide, in an image of 128, u = 0.5 becomes (64 + 16) /
                    // 128 = 0.625.
                    u = static_cast<float>((part.region.x + uv.u * part.region.width) /
                                           static_cast<double>(image.width));
                    t = static_cast<float>((part.region.y + uv.v * part.region.height) /
                                           static_cast<double>(image.height));
                }
                uvs.insert(uvs.end(), {u, t});
            }
        }
        // glTF has no empty accessors, so a piece without vertices gets no mesh, material or node.
        if (at.count == 0) continue;
        Json attributes = {{"POSITION", buffers.Floats(positions, 3, "VEC3", kArrayBuffer, true)}};
        if (!uvs.empty())
            attributes["TEXCOORD_0"] = buffers.Floats(uvs, 2, "VEC2", kArrayBuffer, false);
        attributes["JOINTS_0"] = buffers.Shorts(joints, "VEC4", kArrayBuffer);
        attributes["WEIGHTS_0"] = buffers.Floats(weights, 4, "VEC4", kArrayBuffer, false);
        Json primitive = {{"attributes", attributes}};
        if (at.triangles > 0) {
            std::vector<std::uint32_t> indices;
            for (std::size_t t = at.firstTriangle; t < at.firstTriangle + at.triangles; ++t) {
                for (int corner = 0; corner < 3; ++corner) {
                    // The rig's triangles count vertices from the start of the whole array, a mesh
                    // from its own first: in a part starting at 100, corner 103 becomes 3.
                    indices.push_back(static_cast<std::uint32_t>(
                        static_cast<std::size_t>(rig.triangles[t].v[corner]) - at.first));
                }
            }
            primitive["indices"] = buffers.Indices(indices);
        } else {
            primitive["mode"] = 0;  // points: a rig's vertices without triangles
        }
        // Double-sided, since a mirroring bone reverses a triangle's winding and it would
        // otherwise be culled.
        Json material = {
            {"pbrMetallicRoughness", {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}}},
            {"doubleSided", true}};
        std::string name = "vertices";
        if (at.part >= 0) {
            const MeshPart& part = rig.parts[static_cast<std::size_t>(at.part)];
            name = part.name;
            const std::array<double, 4> tint = Rgba(part.tint);
            material["name"] = part.name;
            material["alphaMode"] = "BLEND";
            // A hidden part is still written in full, only with no alpha, so a clip that animates
            // its colour can bring it into view.
            material["pbrMetallicRoughness"]["baseColorFactor"] = {tint[0], tint[1], tint[2],
                                                                   part.hidden ? 0.0 : tint[3]};
            material["pbrMetallicRoughness"]["baseColorTexture"] = {
                {"index", textureOf(static_cast<std::size_t>(part.image))}};
            // glTF's alpha modes have no additive blending, so the part is blended normally and
            // the extras say what was meant.
            if (part.blend == DrawBlend::Additive) material["extras"] = {{"blend", "additive"}};
            if (part.hidden) material["extras"]["hidden"] = true;
        }
        material["extensions"] = {{"KHR_materials_unlit", Json::object()}};
        root["materials"].push_back(material);
        primitive["material"] = root["materials"].size() - 1;
        Json mesh = {{"name", name}};
        if (at.part >= 0 && !targets[static_cast<std::size_t>(at.part)].empty()) {
            const std::vector<Target>& list = targets[static_cast<std::size_t>(at.part)];
            for (const Target& target : list) {
                const PartTimeline& timeline = rig.clips[target.clip].parts[target.timeline];
                std::vector<float> moved;
                for (std::size_t v = 0; v < at.count; ++v) {
                    // The offsets of a timeline lie in one array, key after key: with 4 vertices,
                    // vertex 1 of key 2 is entry 9. Entries past its end count as no movement, so
                    // each target has one offset for every vertex, as glTF requires.
                    const std::size_t i = target.key * at.count + v;
                    const Point2D offset =
                        i < timeline.offsets.size() ? timeline.offsets[i] : Point2D{0, 0};
                    moved.insert(moved.end(), {offset.x, offset.y, 0.0f});
                }
                primitive["targets"].push_back(
                    {{"POSITION", buffers.Floats(moved, 3, "VEC3", kArrayBuffer, true)}});
            }
            // All targets start at zero weight, so the part has its undeformed shape until a clip
            // sets them.
            mesh["weights"] = std::vector<float>(list.size(), 0.0f);
        }
        mesh["primitives"].push_back(primitive);
        root["meshes"].push_back(mesh);
        // The mesh has a node of its own beside the bones rather than under one: the skin alone
        // moves it.
        root["nodes"].push_back({{"name", name}, {"mesh", root["meshes"].size() - 1}, {"skin", 0}});
        if (at.part >= 0) {
            nodeOfPart[static_cast<std::size_t>(at.part)] =
                static_cast<int>(root["nodes"].size()) - 1;
            materialOfPart[static_cast<std::size_t>(at.part)] =
                static_cast<int>(root["materials"].size()) - 1;
        }
    }
    root["extensionsUsed"].push_back("KHR_materials_unlit");
    if (rig.parts.size() > 0) {
        root["extras"] = {{"drawOrder", "parts are drawn in order of z, each " +
                                            std::to_string(kPartStep) +
                                            " nearer the viewer than the one before"}};
    }

    // Clips as animations.
    bool pointers = false;
    for (std::size_t c = 0; c < rig.clips.size(); ++c) {
        const Clip& clip = rig.clips[c];
        Animation animation;
        // The error a baked bone brings in by itself, in position units; it is summed down the
        // chains once the clip's channels are done.
        std::vector<double> boneError(boneCount, 0.0);
        double deformError = 0.0;
        std::vector<float> times;
        std::vector<Curve> curves;
        std::vector<std::size_t> from;
        for (const Timeline& timeline : clip.timelines) {
            if (timeline.keys.empty()) continue;
            // A keyed mix, and a constrained bone's rotation, are in the
            // solve baked below.
            if (timeline.channel == Channel::IkMix) continue;
            if (timeline.channel == Channel::Rotate && timeline.bone >= 0 &&
                static_cast<std::size_t>(timeline.bone) < boneCount &&
                constrained[static_cast<std::size_t>(timeline.bone)]) {
                continue;
            }
            if (timeline.channel == Channel::Skew) {
                const std::string line = "clip " + clip.name + ": a bone's skew (glTF keys none)";
                // One clip may skew several bones, but the line names only the clip, so it is
                // listed once.
                if (std::find(out.lost.begin(), out.lost.end(), line) == out.lost.end()) {
                    out.lost.push_back(line);
                }
                continue;
            }
            if (timeline.bone < 0 || static_cast<std::size_t>(timeline.bone) >= boneCount) continue;
            const BoneSetup& rest = rig.bones[static_cast<std::size_t>(timeline.bone)];
            KeyTimes(timeline.keys, clip.duration, times, curves, from);
            // Goes from an entry of the padded arrays back to the timeline's key; the holding
            // entries at the ends lead to the first and last keys.
            const auto key = [&](std::size_t k) -> const Key& { return timeline.keys[from[k]]; };
            std::vector<double> change;
            std::vector<double> turn;
            for (std::size_t k = 0; k + 1 < times.size(); ++k) {
                const double da = static_cast<double>(key(k + 1).a) - key(k).a;
                const double db = static_cast<double>(key(k + 1).b) - key(k).b;
                switch (timeline.channel) {
                    case Channel::Rotate:
                        // An angle moves a point by its arc at the rig's size: half a radian at
                        // 500 units is 250. Scale is measured in the same way, by whichever axis
                        // changes more, while a translation is a distance already.
                        change.push_back(std::abs(da) * out.size);
                        // Signed, and filled for rotations only: MakeTrack takes an empty list to
                        // mean that no limit on turning applies.
                        turn.push_back(da);
                        break;
                    case Channel::Translate:
                        change.push_back(std::hypot(da, db));
                        break;
                    default:
                        change.push_back(std::max(std::abs(da), std::abs(db)) * out.size);
                        break;
                }
            }
            double worst = 0.0;
            bool resampled = false;
            // A rotation is never offered as a spline: its angle may be cubic in time, but the
            // quaternion written holds the sine and cosine of half of it, which are not.
            const Track track =
                MakeTrack(times, curves, change, turn, timeline.channel != Channel::Rotate,
                          out.tolerance, worst, resampled);
            out.worstError = std::max(out.worstError, worst);
            out.resampled += resampled ? 1 : 0;
            // A key's value at a point of its segment, by its curve's progress.
            const auto mix = [&](std::size_t k, double p, bool second) {
                const Key& a = key(k);
                // The last entry has no segment after it and stands in for its own successor, so
                // it yields its own value.
                const Key& b = k + 1 < times.size() ? key(k + 1) : a;
                const double x = second ? a.b : a.a;
                const double y = second ? b.b : b.a;
                return x + (y - x) * p;
            };
            // Keys are relative to the setup, while a glTF channel replaces the node's value, so
            // each branch below puts the two together: angles and translations are added, scales
            // multiplied.
            Json target = {{"node", timeline.bone}};
            if (timeline.channel == Channel::Rotate) {
                target["path"] = "rotation";
                AddChannel(
                    buffers, animation, track, times, curves, 4, "VEC4",
                    [&](std::size_t k, double p) {
                        // The angle is interpolated first and then made a quaternion, so each
                        // sample lies exactly on the keyed turn.
                        const std::array<float, 4> q = AboutZ(rest.angle + mix(k, p, false));
                        return std::vector<double>(q.begin(), q.end());
                    },
                    target);
            } else if (timeline.channel == Channel::Translate) {
                target["path"] = "translation";
                AddChannel(
                    buffers, animation, track, times, curves, 3, "VEC3",
                    [&](std::size_t k, double p) {
                        return std::vector<double>{rest.x + mix(k, p, false),
                                                   rest.y + mix(k, p, true), 0.0};
                    },
                    target);
            } else {
                target["path"] = "scale";
                AddChannel(
                    buffers, animation, track, times, curves, 3, "VEC3",
                    [&](std::size_t k, double p) {
                        return std::vector<double>{rest.scaleX * mix(k, p, false),
                                                   rest.scaleY * mix(k, p, true), 1.0};
                    },
                    target);
            }
        }
        // The constrained bones' solved turns, baked: one rotation channel
        // each over the same samples.
        if (!solve.Bones().empty()) {
            std::vector<double> worst;
            // The share is a distance and Bake works in radians, hence the division by the size:
            // 0.0625 units at 500 allow 0.000125 radians.
            const Baked baked = Bake(solve, clip, share / out.size, worst);
            // Written once and named by each of the samplers below, as the bones share their
            // times.
            const int input = buffers.Floats(baked.times, 1, "SCALAR", 0, true);
            for (std::size_t i = 0; i < solve.Bones().size(); ++i) {
                const std::size_t bone = solve.Bones()[i];
                std::vector<float> output;
                for (const std::vector<double>& angles : baked.angles) {
                    const std::array<float, 4> q = AboutZ(angles[i]);
                    output.insert(output.end(), q.begin(), q.end());
                }
                animation.samplers.push_back(
                    {{"input", input},
                     {"interpolation", baked.times.size() > 1 ? "LINEAR" : "STEP"},
                     {"output", buffers.Floats(output, 4, "VEC4", 0, false)}});
                animation.channels.push_back({{"sampler", animation.samplers.size() - 1},
                                              {"target", {{"node", bone}, {"path", "rotation"}}}});
                boneError[bone] = std::max(boneError[bone], worst[i] * out.size);
                ++out.resampled;
            }
        }
        // Deforms: one weights channel per part, its morph targets for this
        // clip's keys running from one to the next.
        for (std::size_t t = 0; t < clip.parts.size(); ++t) {
            const PartTimeline& timeline = clip.parts[t];
            if (timeline.keys.empty() || timeline.part < 0 ||
                static_cast<std::size_t>(timeline.part) >= rig.parts.size()) {
                continue;
            }
            const auto part = static_cast<std::size_t>(timeline.part);
            if (nodeOfPart[part] < 0) continue;  // a part of no vertices shows nothing
            KeyTimes(timeline.keys, clip.duration, times, curves, from);
            if (timeline.channel == PartChannel::Image) {
                // One image cannot blend into another, so whatever curves the keys carry are
                // replaced, holds included, and MakeTrack writes the track as STEP.
                for (Curve& curve : curves) curve = {CurveKind::Stepped};
            }
            if (timeline.channel == PartChannel::Deform) {
                const std::vector<Target>& list = targets[part];
                std::size_t base = 0;
                // Finds where this timeline's run of targets starts in the part's list; key k of
                // the timeline is then target base + k.
                while (base < list.size() && !(list[base].clip == c && list[base].timeline == t)) {
                    ++base;
                }
                const std::size_t count = rig.parts[part].uv.size();
                std::vector<double> change;
                for (std::size_t k = 0; k + 1 < times.size(); ++k) {
                    // The farthest any one vertex travels between the two keys. `from` never
                    // falls, so i is no larger than j and the one test covers both. Between a key
                    // and its hold nothing moves and the change is 0.
                    double most = 0.0;
                    for (std::size_t v = 0; v < count; ++v) {
                        const std::size_t i = from[k] * count + v;
                        const std::size_t j = from[k + 1] * count + v;
                        if (j >= timeline.offsets.size()) break;
                        most = std::max(most, std::hypot<double>(
                                                  timeline.offsets[j].x - timeline.offsets[i].x,
                                                  timeline.offsets[j].y - timeline.offsets[i].y));
                    }
                    change.push_back(most);
                }
                double worst = 0.0;
                bool resampled = false;
                const Track track =
                    MakeTrack(times, curves, change, {}, false, share, worst, resampled);
                deformError = std::max(deformError, worst);
                out.resampled += resampled ? 1 : 0;
                // `value` returns a weight for each of the part's targets, not one number: glTF
                // lays them out one after another for each time and counts them all as scalars,
                // hence the width of 1.
                AddChannel(buffers, animation, track, times, curves, 1, "SCALAR",
                           [&](std::size_t k, double p) {
                               std::vector<double> w(list.size(), 0.0);
                               const std::size_t next =
                                   k + 1 < times.size() ? from[k + 1] : from[k];
                               // Added, not assigned: on a hold both shares fall to the same
                               // target and must sum to 1. A quarter of the way from target 3 to 4
                               // the weights are 0.75 and 0.25, and the targets of other clips
                               // stay at 0.
                               w[base + from[k]] += 1.0 - p;
                               w[base + next] += p;
                               return w;
                           },
                           {{"node", nodeOfPart[part]}, {"path", "weights"}});
                continue;
            }
            // Tints and shown images: the material's colour, through
            // KHR_animation_pointer. A part shows its one texture or none.
            const MeshPart& rest = rig.parts[part];
            std::vector<double> change(times.size(), 0.0);
            // A colour channel changes by at most 1, so the error allowed is in the colour's own
            // scale, half of one step in 255. It is no distance, and so is kept out of worstError.
            for (std::size_t k = 0; k + 1 < times.size(); ++k) change[k] = 1.0;
            double worst = 0.0;
            bool resampled = false;
            const Track track =
                MakeTrack(times, curves, change, {}, false, 0.5 / 255.0, worst, resampled);
            const bool tint = timeline.channel == PartChannel::Tint;
            const bool tinted =
                std::any_of(clip.parts.begin(), clip.parts.end(), [&](const PartTimeline& other) {
                    return other.part == timeline.part && other.channel == PartChannel::Tint;
                });
            // Both timelines would drive the same colour, and glTF does not allow two channels of
            // one animation with the same target; the tint wins.
            if (!tint && tinted) {
                out.lost.push_back("clip " + clip.name + ": part " + rest.name +
                                   ": an image timeline beside a tint timeline (one colour "
                                   "pointer carries the tint)");
                continue;
            }
            // Only reported: the channel is still written, so the part goes on appearing and
            // disappearing at the right times with its own image.
            if (!tint &&
                std::any_of(timeline.keys.begin(), timeline.keys.end(), [&](const PartKey& k) {
                    return k.image >= 0 && k.image != rest.image;
                })) {
                out.lost.push_back("clip " + clip.name + ": part " + rest.name +
                                   ": a change to another image (shown as the part's own)");
            }
            pointers = true;
            AddChannel(buffers, animation, track, times, curves, 4, "VEC4",
                       [&](std::size_t k, double p) {
                           const PartKey& a = timeline.keys[from[k]];
                           const PartKey& b = k + 1 < times.size() ? timeline.keys[from[k + 1]]
                                                                   : timeline.keys[from[k]];
                           if (!tint) {
                               std::array<double, 4> v = Rgba(rest.tint);
                               // A negative image means that nothing is shown, written as zero
                               // alpha; any other gives the tint's own alpha, which also brings
                               // back a part hidden at rest.
                               if (a.image < 0) v[3] = 0.0;
                               return std::vector<double>(v.begin(), v.end());
                           }
                           const std::array<double, 4> x = Rgba(a.tint);
                           const std::array<double, 4> y = Rgba(b.tint);
                           std::vector<double> v(4);
                           for (std::size_t i = 0; i < 4; ++i) v[i] = x[i] + (y[i] - x[i]) * p;
                           return v;
                       },
                       {{"path", "pointer"},
                        {"extensions",
                         {{"KHR_animation_pointer",
                           {{"pointer", "/materials/" + std::to_string(materialOfPart[part]) +
                                            "/pbrMetallicRoughness/baseColorFactor"}}}}}});
        }
        // The most a vertex moves: its bones' errors down its chain, and a
        // deform's.
        for (std::size_t i = 1; i < boneCount; ++i) {
            const std::int32_t parent = rig.bones[i].parent;
            if (parent >= 0) boneError[i] += boneError[static_cast<std::size_t>(parent)];
        }
        out.worstError = std::max(
            out.worstError, *std::max_element(boneError.begin(), boneError.end()) + deformError);
        if (!clip.drawOrder.empty()) {
            out.lost.push_back("clip " + clip.name +
                               ": its draw order keys (the parts keep the rig's order)");
        }
        // glTF does not allow an animation without channels. What the clip lost stays listed, but
        // it is not counted as written.
        if (animation.channels.empty()) continue;
        root["animations"].push_back(
            {{"name", clip.name},
             {"samplers", animation.samplers},
             {"channels", animation.channels},
             {"extras",
              {{"loop", clip.loop}, {"plays", clip.plays}, {"duration", clip.duration}}}});
        ++out.animations;
    }
    // Named only if a colour channel was really written, since declaring an extension that goes
    // unused is misleading to readers.
    if (pointers) root["extensionsUsed"].push_back("KHR_animation_pointer");

    Json scene = {{"nodes", Json::array({0})}};
    // Mesh nodes follow the bones, so they start at boneCount. Of the bones only the first is
    // listed; those with a parent are reached through its children.
    for (std::size_t i = boneCount; i < root["nodes"].size(); ++i) scene["nodes"].push_back(i);
    root["scenes"].push_back(scene);
    root["scene"] = 0;

    // No view may be added from here on: the length is recorded next, and the binary form needs
    // its chunk to be a multiple of four bytes.
    std::string& bin = buffers.Bin();
    while (bin.size() % 4 != 0) bin += '\0';
    if (settings.form == GltfForm::Json) {
        root["buffers"].push_back({{"byteLength", bin.size()},
                                   {"uri", "data:application/octet-stream;base64," + Base64(bin)}});
        out.bytes = root.dump();
        return true;
    }
    // A buffer without a uri is how the binary form refers to the chunk that follows the JSON.
    root["buffers"].push_back({{"byteLength", bin.size()}});
    // Padded with spaces below, which JSON ignores, where the binary chunk takes zeros.
    std::string json = root.dump();
    while (json.size() % 4 != 0) json += ' ';
    const auto word = [&](std::uint32_t n) {
        char bytes[4];
        std::memcpy(bytes, &n, 4);  // glTF's words are little-endian, as this machine's
        out.bytes.append(bytes, 4);
    };
    word(0x46546C67);  // "glTF"
    word(2);
    // The whole file: 12 bytes of header, then two chunks with 8 bytes of header each. JSON of
    // 1000 bytes and a buffer of 400 make 1428. Both must be padded already, as the lengths are
    // taken here.
    word(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    word(static_cast<std::uint32_t>(json.size()));
    word(0x4E4F534A);  // "JSON"
    out.bytes += json;
    word(static_cast<std::uint32_t>(bin.size()));
    word(0x004E4942);  // "BIN"
    out.bytes += bin;
    return true;
}

bool WriteGltf(const Rig& rig, const std::string& file, const GltfSettings& settings,
               GltfExport& out, std::string& error) {
    std::string reason;
    // The whole export is made in memory first, so a rig that cannot be exported leaves the file
    // on disk untouched.
    if (!MakeGltf(rig, settings, out, reason)) {
        error = file + ": not written: " + reason;
        return false;
    }
    if (!WriteFileAtomically(file, out.bytes, reason)) {
        error = file + ": cannot write it: " + reason;
        return false;
    }
    return true;
}

}  // namespace skm
