// libFuzzer target: any bytes as a rig file, read from memory with one
// small picture under every name its images give. Whatever the input,
// loading ends in a rig or one line of error, never a crash, a leak,
// undefined behaviour or a hang; the source is asked for each image the rig
// names, in order, and, with the images left undecoded, for none, the rig
// then the decoded one but for its pixels; a rig that loads is written and
// read back to the same bits, clips too, and can be built, skinned and posed
// by every clip at times of its own; its names show on one line.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "skm/anim/Sampler.h"
#include "skm/ik/IkConstraints.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/rig/JsonFields.h"
#include "skm/rig/RigFile.h"
#include "skm/skeleton/Skeleton.h"
#include "tests/support/SameClips.h"

using namespace skm;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// memcmp, which must not be handed the null data of an empty vector.
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

std::vector<unsigned char> g_picture;  // the lamp's, 128 x 64
std::vector<std::string> g_asked;      // the files asked for, by their rig's own names

RigFileData Picture(const RigFileRequest& request) {
    g_asked.push_back(request.file);
    RigFileData data;
    data.bytes = g_picture;
    return data;
}

// LoadRigText but for its check of the poses, so that a rig posed past a
// float's range is built, skinned and posed too.
RigLoad Load(std::string_view text, const char* name, const RigLoadOptions& options = {}) {
    nlohmann::json document;
    RigLoad load;
    if (!rigjson::ParseJson(text, name, document, load.error)) return load;
    return rigjson::ReadRigDocument(document, name, ".", Picture, options);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::ifstream in(std::string(SKM_SOURCE_DIR) + "/rigs/dragonbones/lamp_tex.png",
                     std::ios::binary);
    g_picture.assign(std::istreambuf_iterator<char>(in), {});
    Require(!g_picture.empty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    g_asked.clear();
    const RigLoad load = Load(text, "fuzz.json");
    const std::vector<std::string> asked = g_asked;
    g_asked.clear();
    const RigLoad undecoded = Load(text, "fuzz.json", {.decodeImages = false});
    Require(g_asked.empty());
    Require(undecoded.rig.has_value() ||
            (!undecoded.error.empty() && undecoded.error.find('\n') == std::string::npos));
    if (!load.rig) {
        Require(!load.error.empty() && load.error.find('\n') == std::string::npos);
        return 0;
    }
    const Rig& rig = *load.rig;
    Require(asked.size() == rig.images.size());
    for (std::size_t i = 0; i < asked.size(); ++i) Require(asked[i] == rig.images[i].file);
    // Undecoded, only the images' pixels differ: a region is checked
    // against less, never more.
    Require(undecoded.rig.has_value());
    Require(RigToJson(*undecoded.rig) == RigToJson(rig));
    Require(SameClips(undecoded.rig->clips, rig.clips));
    Require(undecoded.rig->images.size() == rig.images.size());
    for (const RigImage& image : undecoded.rig->images) Require(image.image.pixels.empty());

    const RigLoad again = Load(RigToJson(rig), "again.json");
    Require(again.rig.has_value());
    Require(SameBits(again.rig->bones, rig.bones));
    Require(SameBits(again.rig->vertices, rig.vertices));
    Require(SameBits(again.rig->triangles, rig.triangles));
    Require(again.rig->boneNames == rig.boneNames);
    // A name as shown holds no control character to break a line or a row.
    for (const std::string& name : rig.boneNames) {
        for (const char c : ShownName(name)) Require(static_cast<unsigned char>(c) >= 0x20);
    }

    Require(SameClips(again.rig->clips, rig.clips));
    Require(again.rig->skinning == rig.skinning);
    Require(again.rig->ik.size() == rig.ik.size());
    for (std::size_t i = 0; i < rig.ik.size(); ++i) {
        const IkConstraint& a = rig.ik[i];
        const IkConstraint& b = again.rig->ik[i];
        Require(a.name == b.name && a.count == b.count && a.bones[0] == b.bones[0] &&
                a.bones[1] == b.bones[1] && a.target == b.target && a.bend == b.bend &&
                SameFloatBits(a.mix, b.mix));
    }

    CSkeleton skeleton(rig.bones);
    skeleton.Init();
    CSkinnedMesh mesh(skeleton, rig.vertices, rig.triangles);
    mesh.SetSkinning(rig.skinning);
    mesh.Update();

    // The constraints solved on the rest pose: angles that were finite stay
    // finite, whatever the rig's geometry.
    CIkConstraints constraints;
    constraints.Reset(rig.ik);
    bool finite = true;
    for (const Bone& b : skeleton.Bones()) finite = finite && std::isfinite(b.angle);
    constraints.Apply(skeleton);
    if (finite) {
        for (const Bone& b : skeleton.Bones()) Require(std::isfinite(b.angle));
    }
    mesh.Update();

    // Every clip sampled at times from the input's own bytes (before, within
    // and past it), forward with the cursor and plainly, to the same bits.
    std::vector<BoneLocal> rest(rig.bones.size());
    RestPose(rig.bones, rest);
    std::vector<BoneLocal> fast(rest.size());
    std::vector<BoneLocal> plain(rest.size());
    for (const Clip& clip : rig.clips) {
        ClipCursor cursor;
        cursor.Reset(clip);
        for (std::size_t i = 0; i < 16; ++i) {
            const double fraction = static_cast<double>(data[(i * 7919) % size]) / 200.0 - 0.1;
            const double time = ClipTime(clip, fraction * clip.duration, clip.loop);
            SampleClip(clip, time, rest, fast, &cursor);
            SampleClip(clip, time, rest, plain);
            Require(std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(BoneLocal)) == 0);
        }
        ApplyPose(fast, skeleton);
        mesh.Update();
    }
    return 0;
}
