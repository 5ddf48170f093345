// Writes a small DragonBones export of a desk lamp, in the format's own
// shape, for the importer's tests and for users to try: every byte of
// rigs/dragonbones/lamp_* comes from here.
//
//   make-lamp FOLDER    writes FOLDER/lamp_ske.json, lamp_tex.json and lamp_tex.png
//
// Five bones (a base, two arms, a head, and a target the arms reach for),
// five slots: images (one stored turned in the atlas), a shade that is a
// mesh weighted between the upper arm and the head, and a bulb of two
// displays, off and lit. Two clips: "nod" in the format's per-channel
// frames with curves and easings, which also lights the bulb, warms the
// shade's colour and flares its rim; "sway" in the older whole-transform
// frames, which swings the target and tips the head, with the bulb behind
// the shade for its first half.

#include <png.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// A 2 x 3 matrix of the y-down frame: x' = a x + c y + tx, y' = b x + d y + ty.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

Matrix Times(const Matrix& p, const Matrix& q) {
    return {p.a * q.a + p.c * q.b, p.b * q.a + p.d * q.b,          p.a * q.c + p.c * q.d,
            p.b * q.c + p.d * q.d, p.a * q.tx + p.c * q.ty + p.tx, p.b * q.tx + p.d * q.ty + p.ty};
}

Matrix Local(double x, double y, double degrees) {
    const double r = degrees * std::numbers::pi / 180.0;
    return {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), x, y};
}

// Rounded to a hundredth, as the editor writes its numbers.
double Hundredth(double v) {
    const double r = std::round(v * 100.0) / 100.0;
    return r == 0.0 ? 0.0 : r;
}

struct Pixels {
    int width;
    int height;
    std::vector<unsigned char> rgba;
    Pixels(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w * h * 4), 0) {}
    // A rectangle shaded from `top` to `bottom` colour, its border darker.
    void Fill(int x0, int y0, int w, int h, unsigned top, unsigned bottom) {
        for (int y = y0; y < y0 + h; ++y) {
            const double t = h > 1 ? static_cast<double>(y - y0) / (h - 1) : 0.0;
            for (int x = x0; x < x0 + w; ++x) {
                const bool edge = x == x0 || y == y0 || x == x0 + w - 1 || y == y0 + h - 1;
                unsigned char* p = &rgba[static_cast<std::size_t>((y * width + x) * 4)];
                for (int k = 0; k < 3; ++k) {
                    const int shift = 16 - 8 * k;
                    const double from = (top >> shift) & 0xFF;
                    const double to = (bottom >> shift) & 0xFF;
                    const double v = from + (to - from) * t;
                    p[k] = static_cast<unsigned char>(std::lround(edge ? v * 0.6 : v));
                }
                p[3] = 0xFF;
            }
        }
    }
};

bool WritePng(const std::string& path, const Pixels& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels.width);
    image.height = static_cast<png_uint_32>(pixels.height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.rgba.data(), pixels.width * 4,
                                   nullptr) != 0;
}

Json Transform(double x, double y, double degrees) {
    Json t = Json::object();
    if (x != 0) t["x"] = x;
    if (y != 0) t["y"] = y;
    if (degrees != 0) {
        t["skX"] = degrees;
        t["skY"] = degrees;
    }
    return t;
}

// A bone's pose as the editor writes it: [a, b, c, d, tx, ty], the axes to
// four places.
Json Pose(const Matrix& m) {
    const auto four = [](double v) {
        const double r = std::round(v * 1e4) / 1e4;
        return r == 0.0 ? 0.0 : r;
    };
    return {four(m.a), four(m.b), four(m.c), four(m.d), Hundredth(m.tx), Hundredth(m.ty)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-lamp FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];

    // The atlas: 128 x 64, four sub-textures, the upper arm stored turned.
    Pixels atlas(128, 64);
    atlas.Fill(0, 0, 48, 12, 0x5A6A80, 0x2E3848);    // base
    atlas.Fill(0, 16, 40, 8, 0xB8C0CC, 0x707A88);    // arm
    atlas.Fill(100, 0, 8, 40, 0x9AA4B4, 0x5E6878);   // upper arm, stored turned a quarter
    atlas.Fill(48, 0, 32, 24, 0xFFE070, 0xD08020);   // shade
    atlas.Fill(84, 0, 10, 10, 0x606060, 0x404040);   // the bulb, off
    atlas.Fill(84, 12, 10, 10, 0xFFFFF0, 0xFFF0A0);  // and lit
    if (!WritePng(folder + "/lamp_tex.png", atlas)) {
        std::fprintf(stderr, "make-lamp: cannot write %s/lamp_tex.png\n", folder.c_str());
        return 1;
    }
    const Json sub = Json::array({
        {{"name", "base"}, {"x", 0}, {"y", 0}, {"width", 48}, {"height", 12}},
        {{"name", "arm"}, {"x", 0}, {"y", 16}, {"width", 40}, {"height", 8}},
        {{"name", "upper"}, {"x", 100}, {"y", 0}, {"width", 8}, {"height", 40}, {"rotated", true}},
        {{"name", "shade"},
         {"x", 48},
         {"y", 0},
         {"width", 32},
         {"height", 24},
         {"frameX", -2},
         {"frameY", 0},
         {"frameWidth", 36},
         {"frameHeight", 24}},
        {{"name", "bulb-off"}, {"x", 84}, {"y", 0}, {"width", 10}, {"height", 10}},
        {{"name", "bulb-on"}, {"x", 84}, {"y", 12}, {"width", 10}, {"height", 10}},
    });
    const Json tex = {{"name", "lamp"},
                      {"imagePath", "lamp_tex.png"},
                      {"width", 128},
                      {"height", 64},
                      {"SubTexture", sub}};

    // The bones, y down: the arms lean up and to the right.
    struct BoneDef {
        const char* name;
        int parent;
        double x, y, degrees;
        double length;  // as the editor writes it: the arms to their next joint, the
                        // head to its bulb, the target none
    };
    const BoneDef bones[] = {{"base", -1, 0, 0, 0, 0},
                             {"lower", 0, 0, -6, -60, 40},
                             {"upper", 1, 40, 0, 100, 40},
                             {"head", 2, 40, 0, 30, 24},
                             {"aim", 0, 60, -20, 0, 0}};
    std::vector<Matrix> global;
    Json boneList = Json::array();
    for (const BoneDef& b : bones) {
        const Matrix local = Local(b.x, b.y, b.degrees);
        global.push_back(b.parent < 0 ? local
                                      : Times(global[static_cast<std::size_t>(b.parent)], local));
        Json bone = {{"name", b.name}};
        if (b.parent >= 0) bone["parent"] = bones[b.parent].name;
        bone["transform"] = Transform(b.x, b.y, b.degrees);
        if (b.length > 0) bone["length"] = b.length;
        boneList.push_back(bone);
    }
    const Matrix& head = global[3];

    // The shade: four corners in the head's frame, carried into the
    // armature's (the slot's pose is the identity); the near two half on
    // the upper arm, the far two on the head alone.
    const double corners[4][2] = {{0, -8}, {0, 8}, {24, -14}, {24, 14}};
    Json vertices = Json::array();
    for (const auto& c : corners) {
        vertices.push_back(Hundredth(head.a * c[0] + head.c * c[1] + head.tx));
        vertices.push_back(Hundredth(head.b * c[0] + head.d * c[1] + head.ty));
    }
    const Json shade = {{"name", "shade"},
                        {"type", "mesh"},
                        {"vertices", vertices},
                        {"uvs", {0, 0, 0, 1, 1, 0, 1, 1}},
                        {"triangles", {0, 1, 2, 1, 3, 2}},
                        {"weights", {2, 2, 0.5, 3, 0.5, 2, 2, 0.5, 3, 0.5, 1, 3, 1, 1, 3, 1}},
                        {"slotPose", {1, 0, 0, 1, 0, 0}},
                        {"bonePose", Json::array()}};
    Json shadeDisplay = shade;
    for (const int b : {2, 3}) {
        shadeDisplay["bonePose"].push_back(b);
        for (const Json& v : Pose(global[static_cast<std::size_t>(b)])) {
            shadeDisplay["bonePose"].push_back(v);
        }
    }

    const Json slots = Json::array({{{"name", "base"}, {"parent", "base"}},
                                    {{"name", "lower"}, {"parent", "lower"}},
                                    {{"name", "upper"}, {"parent", "upper"}},
                                    {{"name", "shade"},
                                     {"parent", "head"},
                                     {"color", {{"aM", 100}, {"rM", 100}, {"gM", 90}, {"bM", 80}}}},
                                    {{"name", "bulb"}, {"parent", "head"}}});
    const Json skin = {
        {"name", ""},
        {"slot",
         Json::array({
             {{"name", "base"}, {"display", {{{"name", "base"}, {"transform", {{"y", -2}}}}}}},
             {{"name", "lower"}, {"display", {{{"name", "arm"}, {"transform", {{"x", 20}}}}}}},
             {{"name", "upper"}, {"display", {{{"name", "upper"}, {"transform", {{"x", 20}}}}}}},
             {{"name", "shade"}, {"display", {shadeDisplay}}},
             {{"name", "bulb"},
              {"display",
               {{{"name", "bulb-off"}, {"transform", {{"x", 26}}}},
                {{"name", "bulb-on"}, {"transform", {{"x", 26}}}}}}},
         })}};

    const Json nod = {
        {"name", "nod"},
        {"duration", 48},
        {"playTimes", 0},
        {"bone",
         Json::array({{{"name", "aim"},
                       {"translateFrame",
                        Json::array({{{"duration", 24}, {"tweenEasing", 0}},
                                     {{"duration", 24}, {"tweenEasing", 0}, {"x", -12}, {"y", 18}},
                                     {{"duration", 0}}})}},
                      {{"name", "head"},
                       {"rotateFrame",
                        Json::array({{{"duration", 12}, {"curve", {0.25, 0, 0.75, 1}}},
                                     {{"duration", 24}, {"tweenEasing", -0.5}, {"rotate", 25}},
                                     {{"duration", 12}, {"tweenEasing", 0.5}, {"rotate", -10}},
                                     {{"duration", 0}}})}}})},
        // The bulb lit for the second second, the shade warming meanwhile.
        {"slot",
         Json::array(
             {{{"name", "bulb"},
               {"displayFrame",
                Json::array({{{"duration", 24}}, {{"duration", 24}, {"value", 1}}})}},
              {{"name", "shade"},
               {"colorFrame",
                Json::array(
                    {{{"duration", 24}, {"tweenEasing", 0}, {"value", {{"gM", 90}, {"bM", 80}}}},
                     {{"duration", 24}, {"tweenEasing", 0}, {"value", {{"gM", 60}, {"bM", 30}}}},
                     {{"duration", 0}, {"value", {{"gM", 90}, {"bM", 80}}}}})}}})},
        // The shade's rim (its far two corners) flaring as the head dips.
        {"ffd", Json::array({{{"name", "shade"},
                              {"slot", "shade"},
                              {"frame", Json::array({{{"duration", 24}, {"tweenEasing", 0}},
                                                     {{"duration", 24},
                                                      {"tweenEasing", 0},
                                                      {"offset", 4},
                                                      {"vertices", {3, -4, 3, 4}}},
                                                     {{"duration", 0}}})}}})}};
    // The sway keys what the constraint leaves free: it swings the target,
    // which the arms follow, and tips the head. (The arms themselves the
    // constraint sets: keys of theirs would not show.)
    const auto swayFrames = [](const Json& key) {
        return Json::array({{{"duration", 12}, {"tweenEasing", 0}},
                            {{"duration", 12}, {"tweenEasing", 0}, {"transform", key}},
                            {{"duration", 0}}});
    };
    const Json sway = {
        {"name", "sway"},
        {"duration", 24},
        {"playTimes", 0},
        {"bone",
         Json::array({{{"name", "aim"}, {"frame", swayFrames({{"x", -6}, {"y", 9}})}},
                      {{"name", "head"}, {"frame", swayFrames({{"skX", 15}, {"skY", 15}})}}})},
        // The bulb behind the shade for the first half second: the bulb's
        // slot (the fifth) one place back.
        {"zOrder",
         {{"frame", Json::array({{{"duration", 12}, {"zOrder", {4, -1}}}, {{"duration", 12}}})}}}};

    const Json ske = {{"name", "lamp"},
                      {"version", "5.5"},
                      {"compatibleVersion", "5.5"},
                      {"frameRate", 24},
                      {"armature", Json::array({{{"type", "Armature"},
                                                 {"frameRate", 24},
                                                 {"name", "lamp"},
                                                 {"bone", boneList},
                                                 {"slot", slots},
                                                 {"skin", Json::array({skin})},
                                                 {"ik", Json::array({{{"name", "reach"},
                                                                      {"bone", "upper"},
                                                                      {"target", "aim"},
                                                                      {"chain", 1},
                                                                      {"bendPositive", true},
                                                                      {"weight", 1}}})},
                                                 {"animation", Json::array({nod, sway})}}})}};

    for (const auto& [name, json] :
         {std::pair{"lamp_ske.json", &ske}, std::pair{"lamp_tex.json", &tex}}) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out << json->dump(1, '\t') << '\n';
        if (!out) {
            std::fprintf(stderr, "make-lamp: cannot write %s/%s\n", folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}
