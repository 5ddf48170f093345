// libFuzzer target: any bytes as a DragonBones skeleton export, with the
// shipped lamp's atlas beside it; or, where the bytes hold a NUL, those
// before it as the export and those after as its atlas (of the lamp's
// picture), so that the atlas's fields are fuzzed too. Whatever the input,
// importing ends in a rig or one line of error, never a crash, a leak,
// undefined behaviour or a hang; a rig that comes in is written as a rig
// file and read back to the same text and clips, and every clip's parts are
// sampled, deformed and skinned at its start, middle and end.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "skm/anim/Sampler.h"
#include "skm/import/DragonBones.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/rig/JsonFields.h"
#include "skm/rig/RigFile.h"
#include "tests/support/SameClips.h"
#include "viewer/draw/TexturedParts.h"

using namespace skm;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

std::string g_skeleton;  // a skeleton file's name beside the atlas
std::string g_atlas;     // where an input's own atlas is written

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("import-fuzz-" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (const char* file : {"lamp_tex.json", "lamp_tex.png"}) {
        fs::copy_file(fs::path(SKM_SOURCE_DIR) / "rigs/dragonbones" / file, folder / file,
                      fs::copy_options::overwrite_existing);
    }
    g_skeleton = (folder / "lamp_ske.json").string();
    g_atlas = (folder / "input_tex.json").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    DragonBonesOptions options;
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        std::ofstream(g_atlas, std::ios::binary | std::ios::trunc) << text.substr(nul + 1);
        options.atlas = g_atlas;
        text = text.substr(0, nul);
    }
    nlohmann::json document;
    std::string error;
    if (!rigjson::ParseJson(text, g_skeleton, document, error)) {
        Require(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    if (!IsDragonBones(document)) return 0;
    const RigLoad load = ImportDragonBones(document, g_skeleton, options);
    if (!load.rig) {
        Require(!load.error.empty() && load.error.find('\n') == std::string::npos);
        return 0;
    }
    for (const std::string& warning : load.warnings) {
        Require(warning.find('\n') == std::string::npos);
    }
    const std::string written = RigToJson(*load.rig);
    if (written.size() > kMaxRigFileBytes) return 0;
    const std::string folder = g_skeleton.substr(0, g_skeleton.rfind('/'));
    const RigLoad back = ParseRig(written, "written.json", folder);
    Require(back.rig.has_value());
    Require(RigToJson(*back.rig) == written);
    const Rig& rig = *load.rig;
    Require(SameClips(back.rig->clips, rig.clips));

    CSkeleton skeleton(rig.bones, rig.bind);
    skeleton.Init();
    CSkinnedMesh mesh(skeleton, rig.vertices, rig.triangles);
    const std::vector<PartRest> rest = PartsAtRest(rig);
    PartsPose pose;
    RestParts(rest, rig.vertices.size(), pose);
    CTexturedParts parts;
    parts.Bind(rig.parts, {}, rig.vertices.size(), rig.triangles);
    for (const Clip& clip : rig.clips) {
        for (const double at : {0.0, 0.5, 1.0}) {
            SampleParts(clip, clip.duration * at, rest, pose);
            mesh.Deform(pose.deformed ? std::span<const Point2D>(pose.offsets)
                                      : std::span<const Point2D>{});
            mesh.Update();
            parts.Look(pose.tints, pose.images, pose.order);
        }
    }
    return 0;
}
