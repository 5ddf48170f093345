// Opening a large DragonBones export against nlohmann-json's own parse of
// the same skeleton file: what checking and converting every field adds.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/Benchmarks.h"
#include "skm/import/OpenRig.h"
#include "skm/rig/JsonFields.h"

namespace skm {

namespace {

// The counts depend on one another: the mesh loop takes bone kBones - 1 - m * 7, so the last of 20
// meshes sits on bone 199 - 133 = 66. More meshes or fewer bones must keep that index at 1 or
// above, or the bone it names has no parent.
constexpr int kBones = 200;
constexpr int kMeshes = 20;
// At least 2, since the grid coordinates are divided by kGrid - 1.
constexpr int kGrid = 10;  // a mesh's vertices a side
constexpr int kClips = 10;
// A multiple of 4, so that four keys of kFrames / 4 and two of kFrames / 2 each add up to the
// clip's length: 4 * 12 = 2 * 24 = 48.
constexpr int kFrames = 48;

using Json = nlohmann::ordered_json;

// A binary tree of 200 bones, 20 slots each showing a mesh of 100 vertices
// weighted over its bone and that bone's parent, and 10 clips turning and
// moving every bone, tinting every slot and deforming every mesh; with its atlas and picture.
// Returns the skeleton's path.
std::string WriteExport() {
    // The process id keeps two runs at the same time from writing over each other's files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("skinned-mesh-bench-import-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::vector<unsigned char> rgba(256 * 128 * 4, 0xC0);
    // libpng's simplified API wants the struct zeroed and its version set before the write call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 256;
    image.height = 128;
    image.format = PNG_FORMAT_RGBA;
    png_image_write_to_file(&image, (folder / "big_tex.png").c_str(), 0, rgba.data(), 256 * 4,
                            nullptr);
    Json sub = Json::array();
    // Regions of 32 by 32 in rows of eight fill the picture's width of 256; piece 19 lies at x 96,
    // y 64. The names must match the mesh displays below, which find their region by them.
    for (int m = 0; m < kMeshes; ++m) {
        sub.push_back({{"name", "piece-" + std::to_string(m)},
                       {"x", (m % 8) * 32},
                       {"y", (m / 8) * 32},
                       {"width", 32},
                       {"height", 32}});
    }
    std::ofstream(folder / "big_tex.json")
        << Json{{"imagePath", "big_tex.png"}, {"SubTexture", sub}}.dump();

    Json bones = Json::array();
    // Bone b hangs from (b - 1) / 2, which is always less than b, so a parent is listed before its
    // children: bone 199 under 99, bone 1 under 0.
    for (int b = 0; b < kBones; ++b) {
        Json bone = {{"name", "bone-" + std::to_string(b)}};
        if (b > 0) bone["parent"] = "bone-" + std::to_string((b - 1) / 2);
        // From -20 to 19 degrees; bone 5 gets 35 - 20 = 15. The same angle goes to skX and skY,
        // which makes it a plain rotation without skew.
        const double turn = (b * 7) % 40 - 20;
        bone["transform"] = {{"x", 12.5}, {"y", b % 2 ? 1.5 : -1.5}, {"skX", turn}, {"skY", turn}};
        bones.push_back(bone);
    }
    Json slots = Json::array();
    Json skinSlots = Json::array();
    for (int m = 0; m < kMeshes; ++m) {
        const int bone = kBones - 1 - m * 7;
        const int parent = (bone - 1) / 2;
        const std::string name = "slot-" + std::to_string(m);
        slots.push_back({{"name", name}, {"parent", "bone-" + std::to_string(bone)}});
        Json vertices = Json::array();
        Json uvs = Json::array();
        Json weights = Json::array();
        Json triangles = Json::array();
        // Row by row: i % kGrid is the column and the integer i / kGrid the row, so vertex 37 is
        // column 7, row 3, with u = 7/9 and v = 3/9.
        for (int i = 0; i < kGrid * kGrid; ++i) {
            const double u = (i % kGrid) / (kGrid - 1.0);
            const double v = (i / kGrid) / (kGrid - 1.0);
            vertices.push_back(100.0 + 40.0 * u + m);
            vertices.push_back(-20.0 + 40.0 * v);
            uvs.push_back(u);
            uvs.push_back(v);
            // Per vertex a count of influences, then pairs of bone index and weight. The weights
            // add up to 1 for every u: 1 and 0 at the left edge, 0.5 each at the right.
            weights.insert(weights.end(), {2, bone, 1.0 - u * 0.5, parent, u * 0.5});
        }
        // The loops stop one short of the edge, giving 9 * 9 cells of two triangles, 162 in all.
        // The first cell is 0, 1, 11 and 0, 11, 10, both wound the same way.
        for (int y = 0; y + 1 < kGrid; ++y) {
            for (int x = 0; x + 1 < kGrid; ++x) {
                const int a = y * kGrid + x;
                triangles.insert(triangles.end(),
                                 {a, a + 1, a + kGrid + 1, a, a + kGrid + 1, a + kGrid});
            }
        }
        skinSlots.push_back({{"name", name},
                             {"display",
                              {{{"name", "piece-" + std::to_string(m)},
                                {"type", "mesh"},
                                {"vertices", vertices},
                                {"uvs", uvs},
                                {"triangles", triangles},
                                {"weights", weights},
                                {"slotPose", {1, 0, 0, 1, 0, 0}}}}}});
    }
    Json animations = Json::array();
    for (int c = 0; c < kClips; ++c) {
        Json timelines = Json::array();
        for (int b = 0; b < kBones; ++b) {
            Json rotate = Json::array();
            // Easings run -0.5, 0, 0.5, -0.5 and angles stay within -30 to 29; mixing b, c and f
            // makes bones and clips differ.
            for (int f = 0; f < 4; ++f) {
                rotate.push_back({{"duration", kFrames / 4},
                                  {"tweenEasing", (f % 3) * 0.5 - 0.5},
                                  {"rotate", ((b + c + f) * 13) % 60 - 30}});
            }
            // The closing key has no length, so the durations still add up to kFrames.
            rotate.push_back({{"duration", 0}});
            Json translate =
                Json::array({{{"duration", kFrames / 2}, {"curve", {0.25, 0, 0.75, 1}}},
                             {{"duration", kFrames / 2}, {"x", 2.5}, {"y", -1.5}},
                             {{"duration", 0}}});
            timelines.push_back({{"name", "bone-" + std::to_string(b)},
                                 {"rotateFrame", rotate},
                                 {"translateFrame", translate}});
        }
        Json slotTimelines = Json::array();
        Json deforms = Json::array();
        for (int m = 0; m < kMeshes; ++m) {
            slotTimelines.push_back(
                {{"name", "slot-" + std::to_string(m)},
                 {"colorFrame",
                  Json::array(
                      {{{"duration", kFrames / 2}, {"tweenEasing", 0}, {"value", {{"rM", 80 - c}}}},
                       {{"duration", kFrames / 2}, {"value", Json::object()}}})}});
            // An x and y for every vertex, x from 0 to 1 and y from 0 to -1. Vertex 7 of mesh 1 in
            // clip 2 gets 0.25 * 4 = 1 and -0.5 * 2 = -1.
            Json offsets = Json::array();
            for (int i = 0; i < kGrid * kGrid; ++i) {
                offsets.push_back(0.25 * ((i + c) % 5));
                offsets.push_back(-0.5 * ((i + m) % 3));
            }
            // Only the middle key carries offsets.
            deforms.push_back(
                {{"name", "piece-" + std::to_string(m)},
                 {"slot", "slot-" + std::to_string(m)},
                 {"frame",
                  Json::array(
                      {{{"duration", kFrames / 2}, {"tweenEasing", 0}},
                       {{"duration", kFrames / 2}, {"tweenEasing", 0}, {"vertices", offsets}},
                       {{"duration", 0}}})}});
        }
        animations.push_back({{"name", "clip-" + std::to_string(c)},
                              {"duration", kFrames},
                              {"playTimes", 0},
                              {"bone", timelines},
                              {"slot", slotTimelines},
                              {"ffd", deforms}});
    }
    const Json skeleton = {{"version", "5.5"},
                           {"frameRate", 24},
                           {"armature",
                            {{{"name", "big"},
                              {"bone", bones},
                              {"slot", slots},
                              {"skin", {{{"name", ""}, {"slot", skinSlots}}}},
                              {"animation", animations}}}}};
    const std::string path = (folder / "big_ske.json").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path) << skeleton.dump();
    return path;
}

const std::string& ExportPath() {
    // Written on the first call only; later calls, the timed ones among them, just get the path.
    static const std::string path = WriteExport();
    return path;
}

// The reference reads the file as the importer does, then parses it.
nlohmann::json ReadAndParse(const std::string& path) {
    std::string text;
    std::string error;
    rigjson::ReadTextFile(path, text, error);
    return nlohmann::json::parse(text);
}

}  // namespace

void RegisterImportBenchmarks() {
    // Opening once up front writes the files outside the timed loops and ends the program if the
    // export is refused, rather than timing a failed load.
    const RigLoad check = OpenRig(ExportPath());
    if (!check.rig) {
        std::fprintf(stderr, "import: the bench's export does not open: %s\n", check.error.c_str());
        std::exit(1);
    }
    std::printf(
        "import: %d bones, %d weighted meshes of %d vertices, %d clips: %zu bytes of JSON\n",
        kBones, kMeshes, kGrid * kGrid, kClips,
        static_cast<std::size_t>(std::filesystem::file_size(ExportPath())));
    // The same two callables serve the registered benchmarks and the comparison, so both measure
    // the same work: reading the file from disk each time, and freeing the result too.
    const auto open = [] { benchmark::DoNotOptimize(OpenRig(ExportPath())); };
    const auto parse = [] { benchmark::DoNotOptimize(ReadAndParse(ExportPath())); };
    benchmark::RegisterBenchmark("import/dragonbones", [open](benchmark::State& state) {
        for (auto _ : state) open();
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("import/parse", [parse](benchmark::State& state) {
        for (auto _ : state) parse();
    })->Unit(benchmark::kMillisecond);
    Comparisons().push_back({"import-vs-parse", open, parse, 2.0});
}

}  // namespace skm
