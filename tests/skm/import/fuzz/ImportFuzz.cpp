// libFuzzer target: any bytes as a DragonBones skeleton export, with the
// shipped lamp's atlas beside it; or, where the bytes hold a NUL, those
// before it as the export and those after as its atlas (of the lamp's
// picture), so that the atlas's fields are fuzzed too; read from memory,
// the atlas and picture out of a source. Whatever the input, importing
// ends in a rig or one line of error, never a crash, a leak, undefined
// behaviour or a hang; with the picture left undecoded it is never asked
// for, and beside the lamp's own atlas the rig is the decoded one but for
// its pixels; a rig that comes in is written as a rig file and read back to
// the same text and clips, and every clip's parts are sampled, deformed and
// skinned at its start, middle and end.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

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

std::vector<unsigned char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<unsigned char> g_lampAtlas;  // lamp_tex.json
std::vector<unsigned char> g_picture;    // lamp_tex.png
std::vector<unsigned char> g_atlas;      // the atlas of this input: the lamp's, or its own
int g_pictures = 0;                      // how often the picture was asked for

RigFileData Files(const RigFileRequest& request) {
    RigFileData data;
    if (request.role == RigInput::Atlas) {
        data.bytes = g_atlas;
    } else if (request.path == "lamp_tex.png") {
        ++g_pictures;
        data.bytes = g_picture;
    } else {
        data.error = "not in the pack";
    }
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string folder = std::string(SKM_SOURCE_DIR) + "/rigs/dragonbones/";
    g_lampAtlas = Bytes(folder + "lamp_tex.json");
    g_picture = Bytes(folder + "lamp_tex.png");
    Require(!g_lampAtlas.empty() && !g_picture.empty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    DragonBonesOptions options;
    g_atlas = g_lampAtlas;
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        const std::string_view atlas = text.substr(nul + 1);
        g_atlas.assign(atlas.begin(), atlas.end());
        options.atlas = "input_tex.json";
        text = text.substr(0, nul);
    }
    nlohmann::json document;
    std::string error;
    const std::string name = "lamp_ske.json";
    if (!rigjson::ParseJson(text, name, document, error)) {
        Require(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    if (!IsDragonBones(document)) return 0;
    g_pictures = 0;
    const RigLoad undecoded =
        ImportDragonBones(document, name, options, Files, {.decodeImages = false});
    Require(g_pictures == 0);
    Require(undecoded.rig.has_value() ||
            (!undecoded.error.empty() && undecoded.error.find('\n') == std::string::npos));
    const RigLoad load = ImportDragonBones(document, name, options, Files);
    if (!load.rig) {
        Require(!load.error.empty() && load.error.find('\n') == std::string::npos);
        return 0;
    }
    for (const std::string& warning : load.warnings) {
        Require(warning.find('\n') == std::string::npos);
    }
    if (nul == std::string_view::npos) {
        // The lamp's atlas states its picture's size: undecoded, the rig is
        // the same but for the pixels.
        Require(undecoded.rig.has_value());
        Require(RigToJson(*undecoded.rig) == RigToJson(*load.rig));
        Require(SameClips(undecoded.rig->clips, load.rig->clips));
        Require(undecoded.warnings == load.warnings);
    }
    const std::string written = RigToJson(*load.rig);
    if (written.size() > kMaxRigFileBytes) return 0;
    nlohmann::json again;
    Require(rigjson::ParseJson(written, "written.json", again, error));
    const RigLoad back = rigjson::ReadRigDocument(again, "written.json", ".", Files, {});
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
