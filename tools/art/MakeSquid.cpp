// Draws the squid rig's pictures and writes the rig that shows them: every
// pixel and every vertex of rigs/squid.* comes from here.
//
//   make-squid FOLDER    writes FOLDER/squid.json, squid.png and squid-glow.png
//
// The pictures are painted from shapes (ellipses, tapered strips, discs),
// each pixel covered by 4 x 4 samples, so they come out the same on every
// machine.

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "skm/rig/RigFile.h"

using namespace skm;

namespace {

constexpr double kPi = std::numbers::pi;

struct Colour {
    double r, g, b, a;
};

Colour Mix(Colour p, Colour q, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t,
            p.a + (q.a - p.a) * t};
}

Colour Hex(unsigned rgb, double alpha = 1.0) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

// Straight (not premultiplied) colour per pixel; shapes laid over it.
class Canvas {
public:
    Canvas(int width, int height)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height)) {}

    // Lays `colour` (at the pixel's centre) over every pixel, as much as
    // `inside` covers it among 16 samples.
    void Paint(const std::function<bool(double, double)>& inside,
               const std::function<Colour(double, double)>& colour, int x0 = 0, int y0 = 0,
               int x1 = -1, int y1 = -1) {
        if (x1 < 0) x1 = width_;
        if (y1 < 0) y1 = height_;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy) {
                    for (int sx = 0; sx < 4; ++sx) {
                        hits += inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0);
                    }
                }
                if (hits == 0) continue;
                Colour c = colour(x + 0.5, y + 0.5);
                c.a *= hits / 16.0;
                Over(pixels_[static_cast<std::size_t>(y * width_ + x)], c);
            }
        }
    }

    bool Write(const std::string& path) const {
        std::vector<unsigned char> bytes;
        bytes.reserve(pixels_.size() * 4);
        for (const Colour& c : pixels_) {
            for (double v : {c.r, c.g, c.b, c.a}) {
                bytes.push_back(
                    static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)));
            }
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(width_);
        image.height = static_cast<png_uint_32>(height_);
        image.format = PNG_FORMAT_RGBA;
        if (png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), width_ * 4, nullptr) ==
            0) {
            std::fprintf(stderr, "make-squid: %s: %s\n", path.c_str(), image.message);
            return false;
        }
        return true;
    }

private:
    static void Over(Colour& under, const Colour& c) {
        const double a = c.a + under.a * (1.0 - c.a);
        if (a <= 0.0) return;
        under = {(c.r * c.a + under.r * under.a * (1.0 - c.a)) / a,
                 (c.g * c.a + under.g * under.a * (1.0 - c.a)) / a,
                 (c.b * c.a + under.b * under.a * (1.0 - c.a)) / a, a};
    }

    int width_;
    int height_;
    std::vector<Colour> pixels_;
};

bool InEllipse(double x, double y, double cx, double cy, double rx, double ry) {
    const double dx = (x - cx) / rx;
    const double dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

// The atlas: the mantle on the left, the tentacle strip on the right.
constexpr int kAtlasWidth = 384;
constexpr int kAtlasHeight = 512;
constexpr ImageRegion kMantle = {0, 0, 256, 320};
constexpr ImageRegion kTentacle = {256, 0, 64, 512};
constexpr ImageRegion kFin = {0, 320, 256, 128};

// The mantle: a long dome, widest low down, with spots and two eyes.
double MantleHalfWidth(double y) {  // y from 0 (tip) to 1 (bottom), in the region
    return 0.46 * std::pow(std::sin(std::min(y, 0.92) / 0.92 * kPi * 0.5), 0.8);
}

void PaintMantle(Canvas& c) {
    const auto r = kMantle;
    const auto inside = [&](double x, double y) {
        const double v = (y - r.y) / r.height;
        const double u = (x - r.x) / r.width - 0.5;
        if (v < 0.02 || v > 0.98) return false;
        const double bottom =
            v > 0.86 ? std::sqrt(std::max(0.0, 1.0 - std::pow((v - 0.86) / 0.12, 2))) : 1.0;
        return std::fabs(u) <= MantleHalfWidth(v) * bottom;
    };
    const Colour top = Hex(0x8e2a6e);
    const Colour low = Hex(0xf0806a);
    const auto skin = [&](double x, double y) {
        const double v = (y - r.y) / r.height;
        const double u = (x - r.x) / r.width - 0.5;
        Colour c = Mix(top, low, v * 1.1);
        // Light from the upper left.
        return Mix(c, Hex(0xffd0c0), std::max(0.0, 0.35 - std::hypot(u + 0.15, v - 0.35) * 1.2));
    };
    c.Paint(
        inside, [&](double, double) { return Hex(0x3a0c2a); }, r.x, r.y, r.x + r.width,
        r.y + r.height);
    const auto shrunk = [&](double x, double y) {
        for (const auto& [dx, dy] : {std::pair{5.0, 0.0}, {-5.0, 0.0}, {0.0, 5.0}, {0.0, -5.0}}) {
            if (!inside(x + dx, y + dy)) return false;
        }
        return true;
    };
    c.Paint(shrunk, skin, r.x, r.y, r.x + r.width, r.y + r.height);
    // Spots, in a loose pattern.
    const double spots[][3] = {{0.42, 0.22, 9},  {0.58, 0.3, 7},  {0.35, 0.42, 11},
                               {0.66, 0.47, 10}, {0.5, 0.55, 8},  {0.3, 0.63, 7},
                               {0.72, 0.66, 8},  {0.52, 0.16, 6}, {0.45, 0.36, 5}};
    for (const auto& s : spots) {
        const double cx = r.x + s[0] * r.width;
        const double cy = r.y + s[1] * r.height;
        c.Paint([&](double x,
                    double y) { return InEllipse(x, y, cx, cy, s[2], s[2] * 0.8) && shrunk(x, y); },
                [&](double, double) { return Hex(0xffc8a8, 0.55); }, r.x, r.y, r.x + r.width,
                r.y + r.height);
    }
    // The eyes, low on the mantle.
    for (const double side : {-1.0, 1.0}) {
        const double cx = r.x + r.width * (0.5 + side * 0.2);
        const double cy = r.y + r.height * 0.8;
        c.Paint([&](double x, double y) { return InEllipse(x, y, cx, cy, 24, 27); },
                [&](double, double) { return Hex(0x2a0a20); }, r.x, r.y, r.x + r.width,
                r.y + r.height);
        c.Paint(
            [&](double x, double y) { return InEllipse(x, y, cx, cy, 20, 23); },
            [&](double, double y) { return Mix(Hex(0xfff6e0), Hex(0xe8d8b0), (y - cy + 23) / 46); },
            r.x, r.y, r.x + r.width, r.y + r.height);
        c.Paint([&](double x, double y) { return InEllipse(x, y, cx + side * 3, cy + 3, 10, 14); },
                [&](double, double) { return Hex(0x101018); }, r.x, r.y, r.x + r.width,
                r.y + r.height);
        c.Paint([&](double x, double y) { return InEllipse(x, y, cx - 4, cy - 6, 4, 4); },
                [&](double, double) { return Hex(0xffffff, 0.9); }, r.x, r.y, r.x + r.width,
                r.y + r.height);
    }
}

// A fin: a soft half-leaf, drawn once and mirrored in the rig.
void PaintFin(Canvas& c) {
    const auto r = kFin;
    const auto inside = [&](double x, double y) {
        const double u = (x - r.x) / r.width;   // 0 at the body, 1 at the tip
        const double v = (y - r.y) / r.height;  // 0 top, 1 bottom
        const double half =
            0.46 * std::sin(std::clamp(u, 0.0, 1.0) * kPi * 0.95 + 0.1) * (1.0 - 0.55 * u);
        return u >= 0.0 && u <= 0.98 && std::fabs(v - 0.5 + 0.15 * u) <= half;
    };
    c.Paint(
        inside, [&](double, double) { return Hex(0x3a0c2a, 0.9); }, r.x, r.y, r.x + r.width,
        r.y + r.height);
    const auto shrunk = [&](double x, double y) {
        return inside(x + 4, y) && inside(x - 4, y) && inside(x, y + 4) && inside(x, y - 4);
    };
    c.Paint(
        shrunk,
        [&](double x, double y) {
            const double u = (x - r.x) / r.width;
            const double ribs = 0.5 + 0.5 * std::sin(((y - r.y) / r.height - 0.3 * u) * 40.0);
            return Mix(Mix(Hex(0xc04a80, 0.85), Hex(0xffa090, 0.6), u), Hex(0xffe0e0, 0.7),
                       ribs * 0.25);
        },
        r.x, r.y, r.x + r.width, r.y + r.height);
}

// The tentacle: a strip tapering to a point, suckers down its middle.
double TentacleHalfWidth(double v) { return 0.44 - 0.34 * v; }  // of the region's width

void PaintTentacle(Canvas& c) {
    const auto r = kTentacle;
    const auto inside = [&](double x, double y, double inset) {
        const double v = (y - r.y) / r.height;
        const double u = (x - r.x) / r.width - 0.5;
        const double tip =
            v > 0.93 ? std::sqrt(std::max(0.0, 1.0 - std::pow((v - 0.93) / 0.065, 2))) : 1.0;
        return v >= 0.0 && std::fabs(u) * r.width + inset <= TentacleHalfWidth(v) * r.width * tip;
    };
    c.Paint([&](double x, double y) { return inside(x, y, 0); },
            [&](double, double) { return Hex(0x3a0c2a); }, r.x, r.y, r.x + r.width, r.y + r.height);
    c.Paint([&](double x, double y) { return inside(x, y, 3.5); },
            [&](double x, double y) {
                const double v = (y - r.y) / r.height;
                const double u = (x - r.x) / r.width - 0.5;
                return Mix(Mix(Hex(0xc84a78), Hex(0xf59a7a), v), Hex(0x7a1e56), std::fabs(u) * 1.6);
            },
            r.x, r.y, r.x + r.width, r.y + r.height);
    for (int k = 0; k < 22; ++k) {
        const double v = 0.05 + k * 0.041;
        const double radius = TentacleHalfWidth(v) * r.width * 0.42;
        const double cx = r.x + r.width * 0.5 + (k % 2 == 0 ? -1 : 1) * radius * 0.55;
        const double cy = r.y + v * r.height;
        c.Paint([&](double x, double y) { return InEllipse(x, y, cx, cy, radius, radius * 0.85); },
                [&](double, double) { return Hex(0xffe2cc, 0.95); }, r.x, r.y, r.x + r.width,
                r.y + r.height);
        c.Paint([&](double x,
                    double y) { return InEllipse(x, y, cx, cy, radius * 0.45, radius * 0.38); },
                [&](double, double) { return Hex(0xd87890); }, r.x, r.y, r.x + r.width,
                r.y + r.height);
    }
}

// A soft round glow, for adding over the eyes.
void PaintGlow(Canvas& c, int size) {
    const double centre = size / 2.0;
    c.Paint([&](double x, double y) { return std::hypot(x - centre, y - centre) < centre; },
            [&](double x, double y) {
                const double d = std::hypot(x - centre, y - centre) / centre;
                return Colour{0.45, 0.95, 1.0, std::pow(1.0 - d, 2.2)};
            });
}

// --- The rig ---------------------------------------------------------------------------

constexpr float kSegment = 1.3f;  // a tentacle bone's length
constexpr int kSegments = 4;
constexpr int kRows = 17;       // vertex rows along a tentacle
constexpr double kRoot = -0.1;  // where the tentacles hang from, tucked under the mantle

float Round(double value) { return static_cast<float>(std::round(value * 1e4) / 1e4); }

// World units per unit of the layout below: the squid is drawn 1.5 times
// larger than it is laid out.
constexpr double kScale = 1.5;

struct Builder {
    Rig rig;

    int Bone(const std::string& name, int parent, double x, double y, float angle) {
        rig.bones.push_back({parent, Round(x * kScale), Round(y * kScale), angle});
        rig.boneNames.push_back(name);
        return static_cast<int>(rig.bones.size()) - 1;
    }

    // Starts a part; its vertices and triangles follow.
    MeshPart& Part(const std::string& name, int image, ImageRegion region, std::uint32_t tint,
                   DrawBlend blend = DrawBlend::Normal, int bone = -1) {
        MeshPart part;
        part.name = name;
        part.image = image;
        part.hasRegion = true;
        part.region = region;
        part.tint = tint;
        part.blend = blend;
        part.bone = bone;
        part.firstVertex = static_cast<std::uint32_t>(rig.vertices.size());
        part.firstTriangle = static_cast<std::uint32_t>(rig.triangles.size());
        rig.parts.push_back(part);
        return rig.parts.back();
    }

    void Vertex(double x, double y, float u, float v,
                std::initializer_list<std::pair<int, float>> influences) {
        MeshVertex vertex{};
        vertex.x = Round(x * kScale);
        vertex.y = Round(y * kScale);
        for (const auto& [bone, weight] : influences) {
            if (weight <= 0.0f) continue;
            vertex.boneIndex[vertex.influenceCount] = bone;
            vertex.weight[vertex.influenceCount] = weight;
            ++vertex.influenceCount;
        }
        rig.vertices.push_back(vertex);
        rig.parts.back().uv.push_back({u, v});
    }

    // A grid of quads, `columns` x `rows` vertices, from the part's first vertex.
    void Grid(int columns, int rows) {
        MeshPart& part = rig.parts.back();
        const auto first = static_cast<std::int32_t>(part.firstVertex);
        for (int row = 0; row + 1 < rows; ++row) {
            for (int col = 0; col + 1 < columns; ++col) {
                const std::int32_t a = first + row * columns + col;
                const std::int32_t b = a + 1;
                const std::int32_t c = a + columns;
                const std::int32_t d = c + 1;
                rig.triangles.push_back({{a, b, d}});
                rig.triangles.push_back({{a, d, c}});
                part.triangleCount += 2;
            }
        }
    }
};

// A tentacle hanging from world (x, 0.35): a chain of bones pointing down,
// and a strip of vertices weighted across each joint.
void Tentacle(Builder& b, const std::string& name, int body, double x, std::uint32_t tint,
              double width) {
    std::vector<int> bones;
    // Every rest angle is 0, so that the vertices lie where they are drawn:
    // a bone's rest angle would turn its vertices too. The chain hangs by
    // its offsets.
    bones.push_back(b.Bone(name + "-1", body, x, kRoot, 0.0f));
    for (int k = 1; k < kSegments; ++k) {
        bones.push_back(
            b.Bone(name + "-" + std::to_string(k + 1), bones.back(), 0.0f, -kSegment, 0.0f));
    }
    b.Part(name, 0, kTentacle, tint);
    const double length = kSegment * kSegments;
    for (int row = 0; row < kRows; ++row) {
        const double s = length * row / (kRows - 1);
        const double v = static_cast<double>(row) / (kRows - 1);
        // Weighted across a joint within half a unit of it.
        const double along = s / kSegment;
        int lower = std::min(static_cast<int>(along), kSegments - 1);
        double blend = 0.0;
        const double fromJoint = along - std::round(along);
        const int joint = static_cast<int>(std::round(along));
        if (joint > 0 && joint < kSegments && std::fabs(fromJoint * kSegment) < 0.5) {
            lower = joint - 1;
            blend = 0.5 + fromJoint * kSegment;  // 0 at half a unit above, 1 half a unit below
        }
        const float upperWeight = Round(1.0 - blend);
        const float lowerWeight = Round(blend);
        for (const double side : {-1.0, 1.0}) {
            const double halfWidth =
                width *
                (0.5 - 0.5 * (TentacleHalfWidth(0) - TentacleHalfWidth(v)) / TentacleHalfWidth(0));
            b.Vertex(x + side * std::max(halfWidth, width * 0.12) * 1.15, kRoot - s,
                     side < 0 ? 0.0f : 1.0f, static_cast<float>(v),
                     {{bones[static_cast<std::size_t>(lower)], upperWeight},
                      {bones[static_cast<std::size_t>(std::min(lower + 1, kSegments - 1))],
                       blend > 0.0 ? lowerWeight : 0.0f}});
        }
    }
    b.Grid(2, kRows);
}

Key K(double time, double a, double y = 0.0, bool ease = false) {
    Key key{static_cast<float>(time), Round(a), Round(y), {}};
    if (ease) key.curve = {CurveKind::Bezier, 0.37f, 0.0f, 0.63f, 1.0f};
    return key;
}

Rig MakeRig() {
    Builder b;
    b.rig.images.push_back({"squid", "squid.png", "", {}});
    b.rig.images.push_back({"glow", "squid-glow.png", "", {}});
    const int body = b.Bone("body", -1, 0.0f, 0.0f, 0.0f);
    const int mantle = b.Bone("mantle", body, 0.0f, 1.6f, 0.0f);
    const int finLeft = b.Bone("fin-left", mantle, -0.75f, 1.2f, 0.0f);
    const int finRight = b.Bone("fin-right", mantle, 0.75f, 1.2f, 0.0f);

    // Behind everything: four tentacles, dimmed as if further away.
    const std::uint32_t back = 0xFFB89CC8;
    Tentacle(b, "back-a", body, -0.95, back, 0.6);
    Tentacle(b, "back-b", body, -0.32, back, 0.6);
    Tentacle(b, "back-c", body, 0.32, back, 0.6);
    Tentacle(b, "back-d", body, 0.95, back, 0.6);

    // The fins, behind the mantle, each bound whole to its bone.
    for (const auto& [name, bone, side] :
         {std::tuple{"fin-left", finLeft, -1.0}, std::tuple{"fin-right", finRight, 1.0}}) {
        b.Part(name, 0, kFin, 0xFFFFFFFF, DrawBlend::Normal, bone);
        const double x0 = side * 1.05;
        const double x1 = side * 2.6;
        const double top = 3.4;
        const double bottom = 2.0;
        // u runs from the body (0) to the tip (1): mirrored for the left fin.
        b.Vertex(x0, top, 0.0f, 0.0f, {});
        b.Vertex(x1, top, 1.0f, 0.0f, {});
        b.Vertex(x0, bottom, 0.0f, 1.0f, {});
        b.Vertex(x1, bottom, 1.0f, 1.0f, {});
        b.Grid(2, 2);
    }

    // The mantle: a grid bending between the body and the mantle bone.
    b.Part("mantle", 0, kMantle, 0xFFFFFFFF);
    constexpr int kColumns = 4;
    constexpr int kMantleRows = 6;
    constexpr double kWidth = 2.4;
    constexpr double kTop = 4.3;
    constexpr double kBottom = -0.5;
    for (int row = 0; row < kMantleRows; ++row) {
        const double v = static_cast<double>(row) / (kMantleRows - 1);
        const double y = kTop + (kBottom - kTop) * v;
        const double upper = std::clamp((y - 0.8) / 1.6, 0.0, 1.0);  // the mantle bone's share
        for (int col = 0; col < kColumns; ++col) {
            const double u = static_cast<double>(col) / (kColumns - 1);
            b.Vertex((u - 0.5) * kWidth, y, static_cast<float>(u), static_cast<float>(v),
                     {{body, Round(1.0 - upper)}, {mantle, Round(upper)}});
        }
    }
    b.Grid(kColumns, kMantleRows);

    // In front: two tentacles.
    Tentacle(b, "front-a", body, -0.62, 0xFFFFFFFF, 0.75);
    Tentacle(b, "front-b", body, 0.62, 0xFFFFFFFF, 0.75);

    // On top, added: the eyes' glow.
    for (const auto& [name, x] : {std::pair{"glow-left", -0.48}, std::pair{"glow-right", 0.48}}) {
        b.Part(name, 1, {0, 0, 64, 64}, 0xC0FFFFFF, DrawBlend::Additive, body);
        const double y = kTop + (kBottom - kTop) * 0.8;
        const double r = 0.5;
        b.Vertex(x - r, y + r, 0.0f, 0.0f, {});
        b.Vertex(x + r, y + r, 1.0f, 0.0f, {});
        b.Vertex(x - r, y - r, 0.0f, 1.0f, {});
        b.Vertex(x + r, y - r, 1.0f, 1.0f, {});
        b.Grid(2, 2);
    }
    // A whole-bone part's vertices carry their bone as an influence.
    for (const MeshPart& part : b.rig.parts) {
        if (part.bone < 0) continue;
        for (std::size_t k = 0; k < part.uv.size(); ++k) {
            MeshVertex& v = b.rig.vertices[part.firstVertex + k];
            v.influenceCount = 1;
            v.boneIndex[0] = part.bone;
            v.weight[0] = 1.0f;
        }
    }

    // "swim": the tentacles ripple, the body bobs and the fins beat.
    Clip swim{"swim", 2.4f, true, {}, {}, {}};
    constexpr int kKeys = 12;
    const auto wave = [&](int bone, double amplitude, double phase) {
        Timeline t{bone, Channel::Rotate, {}};
        for (int k = 0; k <= kKeys; ++k) {
            const double time = 2.4 * k / kKeys;
            t.keys.push_back(K(time, amplitude * std::sin(2 * kPi * k / kKeys - phase)));
        }
        swim.timelines.push_back(t);
    };
    Timeline bob{
        body, Channel::Translate, {K(0, 0, 0, true), K(1.2, 0, 0.3 * kScale, true), K(2.4, 0, 0)}};
    swim.timelines.push_back(bob);
    wave(mantle, 0.05, 1.0);
    wave(finLeft, 0.25, 0.5);
    wave(finRight, -0.25, 0.5);
    for (int bone = finRight + 1; bone < static_cast<int>(b.rig.bones.size()); ++bone) {
        const int segment = (bone - finRight - 1) % kSegments;
        const int tentacle = (bone - finRight - 1) / kSegments;
        wave(bone, 0.07 + 0.04 * segment, 0.9 * segment + 0.7 * tentacle);
    }
    b.rig.clips.push_back(swim);

    // "curl": every tentacle curls in, and back.
    Clip curl{"curl", 2.0f, false, {}, {}, {}};
    for (int bone = finRight + 1; bone < static_cast<int>(b.rig.bones.size()); ++bone) {
        const int segment = (bone - finRight - 1) % kSegments;
        const int tentacle = (bone - finRight - 1) / kSegments;
        const double side =
            std::array{-1.0, -1.0, 1.0, 1.0, -1.0, 1.0}[static_cast<std::size_t>(tentacle)];
        curl.timelines.push_back(
            {bone,
             Channel::Rotate,
             {K(0, 0, 0, true), K(1.0, side * (0.25 + 0.12 * segment), 0, true), K(2.0, 0)}});
    }
    b.rig.clips.push_back(curl);
    return b.rig;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-squid FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    Canvas atlas(kAtlasWidth, kAtlasHeight);
    PaintMantle(atlas);
    PaintFin(atlas);
    PaintTentacle(atlas);
    Canvas glow(64, 64);
    PaintGlow(glow, 64);
    if (!atlas.Write(folder + "/squid.png") || !glow.Write(folder + "/squid-glow.png")) return 1;
    std::string error;
    if (!WriteRigFile(MakeRig(), folder + "/squid.json", error)) {
        std::fprintf(stderr, "make-squid: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
