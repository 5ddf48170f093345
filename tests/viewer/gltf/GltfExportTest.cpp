// The export's mapping, read back from its JSON: nodes, the skin, meshes,
// materials, and how each kind of key becomes an animation sampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "skm/image/PngDecode.h"
#include "skm/rig/RigFile.h"
#include "viewer/gltf/GltfExport.h"

using namespace skm;
using Json = nlohmann::json;

namespace {

// The two halves of a binary file, kept together because the JSON's buffer views are offsets into
// bin.
struct Read {
    Json json;
    std::string bin;
};

// A .glb's JSON and binary chunks, each checked for its header.
Read ReadGlb(const std::string& bytes) {
    Read read;
    // Copying with memcpy lets a word be read at any offset without an aligned pointer. The bytes
    // are taken in the machine's own order, which must be little-endian as glTF's is.
    const auto word = [&](std::size_t at) {
        std::uint32_t n = 0;
        std::memcpy(&n, bytes.data() + at, 4);
        return n;
    };
    // The least a file with both chunks can hold: 12 bytes of file header and 8 of header for each
    // chunk.
    EXPECT_GE(bytes.size(), 28u);
    EXPECT_EQ(word(0), 0x46546C67u);
    EXPECT_EQ(word(4), 2u);
    // The length in the file header counts the whole file, that header included.
    EXPECT_EQ(word(8), bytes.size());
    const std::uint32_t json = word(12);
    EXPECT_EQ(word(16), 0x4E4F534Au);
    // Chunks are padded to four bytes, so the binary chunk after this one starts aligned.
    EXPECT_EQ(json % 4, 0u);
    read.json = Json::parse(bytes.substr(20, json));
    // Offsets after the JSON move with its length: for 400 bytes of JSON, the binary chunk's
    // length is at 420, its type at 424 and its data from 428.
    const std::uint32_t bin = word(20 + json);
    EXPECT_EQ(word(24 + json), 0x004E4942u);
    read.bin = bytes.substr(28 + json, bin);
    return read;
}

// Follows accessor to buffer view to bytes and copies them as one flat array. Only the view's
// offset is used, so the accessor must start where its view starts and its elements must be packed
// without a stride.
std::vector<float> Floats(const Read& read, int accessor) {
    const Json& a = read.json["accessors"][static_cast<std::size_t>(accessor)];
    const Json& view = read.json["bufferViews"][a["bufferView"].get<std::size_t>()];
    EXPECT_EQ(a["componentType"], 5126);
    // The number of floats in an element: a VEC3 accessor with a count of 10 gives 30 floats.
    // Whatever is not named here is taken as a 4 by 4 matrix.
    const std::size_t width = a["type"] == "SCALAR" ? 1
                              : a["type"] == "VEC2" ? 2
                              : a["type"] == "VEC3" ? 3
                              : a["type"] == "VEC4" ? 4
                                                    : 16;
    std::vector<float> out(a["count"].get<std::size_t>() * width);
    std::memcpy(out.data(), read.bin.data() + view["byteOffset"].get<std::size_t>(),
                out.size() * 4);
    return out;
}

// Exports with the default options, which give the binary form. The result stays with the caller,
// for its figures on error and resampling that the file itself does not hold.
Read Export(const Rig& rig, GltfExport& exported) {
    std::string error;
    EXPECT_TRUE(MakeGltf(rig, {}, exported, error)) << error;
    return ReadGlb(exported.bytes);
}

// A rig that does not load fails the test, and the built-in rig is returned in its place, so that
// the caller can go on without reading a missing rig.
Rig LoadShipped(const char* name) {
    RigLoad load = LoadRigFile(std::string(SKM_SOURCE_DIR) + "/rigs/" + name);
    EXPECT_TRUE(load.rig) << load.error;
    return load.rig ? *load.rig : BuiltInRig();
}

TEST(GltfExportTest, ANodePerBoneWithItsRestTransformAndOneSkin) {
    const Rig rig = LoadShipped("squid.json");
    GltfExport exported;
    const Read read = Export(rig, exported);
    const Json& nodes = read.json["nodes"];
    // Bones come first and parts after them, so node i is bone i and the node of part p is
    // bones.size() + p. The other tests here rely on that numbering.
    ASSERT_EQ(nodes.size(), rig.bones.size() + rig.parts.size());
    for (std::size_t i = 0; i < rig.bones.size(); ++i) {
        const BoneSetup& b = rig.bones[i];
        EXPECT_EQ(nodes[i]["name"], rig.boneNames[i]);
        // glTF lets a node leave out a translation or rotation that changes nothing, so a missing
        // one is read as its default.
        const Json t = nodes[i].value("translation", Json::array({0.0, 0.0, 0.0}));
        EXPECT_FLOAT_EQ(t[0].get<float>(), b.x);
        EXPECT_FLOAT_EQ(t[1].get<float>(), b.y);
        EXPECT_EQ(t[2].get<float>(), 0.0f);
        const Json q = nodes[i].value("rotation", Json::array({0.0, 0.0, 0.0, 1.0}));
        EXPECT_EQ(q[0].get<float>(), 0.0f);
        EXPECT_EQ(q[1].get<float>(), 0.0f);
        // A turn by a about z is the quaternion (0, 0, sin(a/2), cos(a/2)), so twice the arc
        // tangent of z over w gives a back. For a = 1 these are 0.479 and 0.878, and the result is
        // 1 again.
        EXPECT_NEAR(2.0 * std::atan2(q[2].get<double>(), q[3].get<double>()), b.angle, 1e-6);
        // A root has a negative parent. For any other bone the link is stored the other way round,
        // in the parent's list of children.
        if (b.parent >= 0) {
            const Json& children = nodes[static_cast<std::size_t>(b.parent)]["children"];
            EXPECT_NE(std::find(children.begin(), children.end(), i), children.end());
        }
    }
    ASSERT_EQ(read.json["skins"].size(), 1u);
    const Json& skin = read.json["skins"][0];
    EXPECT_EQ(skin["joints"].size(), rig.bones.size());
    // Each inverse bind matrix undoes its joint's rest frame: bone 1's joint
    // (the rig's bind frame) carried back to the origin.
    const std::vector<float> inverse = Floats(read, skin["inverseBindMatrices"]);
    ASSERT_EQ(inverse.size(), 16 * rig.bones.size());
    // Elements 10 and 15 lie on the diagonal of the first matrix, for z and w. A transform within
    // the plane leaves both at 1.
    EXPECT_EQ(inverse[10], 1.0f);
    EXPECT_EQ(inverse[15], 1.0f);
}

TEST(GltfExportTest, AMeshPerPartInDrawOrderWithItsPictureAndWeights) {
    const Rig rig = LoadShipped("squid.json");
    GltfExport exported;
    const Read read = Export(rig, exported);
    ASSERT_EQ(read.json["meshes"].size(), rig.parts.size());
    // Below any depth expected, so that a first part at z = 0 still counts as nearer.
    float lastZ = -1.0f;
    for (std::size_t p = 0; p < rig.parts.size(); ++p) {
        const MeshPart& part = rig.parts[p];
        const Json& mesh = read.json["meshes"][p];
        EXPECT_EQ(mesh["name"], part.name);
        const Json& primitive = mesh["primitives"][0];
        const std::vector<float> positions = Floats(read, primitive["attributes"]["POSITION"]);
        // Three floats for each vertex. This must stop the test when it fails, as the loop below
        // indexes by the part's own vertex count.
        ASSERT_EQ(positions.size(), 3 * part.uv.size());
        // Each part one step nearer than the one drawn before it.
        EXPECT_GT(positions[2], lastZ);
        lastZ = positions[2];
        for (std::size_t v = 0; v < part.uv.size(); ++v) {
            // The parts share one vertex array, each owning a run from firstVertex, while its mesh
            // numbers the same vertices from 0.
            EXPECT_EQ(positions[3 * v], rig.vertices[part.firstVertex + v].x);
            // The whole part lies at one depth, or parts next to each other could cross.
            EXPECT_EQ(positions[3 * v + 2], lastZ);
        }
        const std::vector<float> weights = Floats(read, primitive["attributes"]["WEIGHTS_0"]);
        for (std::size_t v = 0; v < part.uv.size(); ++v) {
            // Each vertex has four weights in the file, whether or not it uses them all. Their sum
            // must be 1, or skinning would scale the vertex.
            EXPECT_NEAR(
                weights[4 * v] + weights[4 * v + 1] + weights[4 * v + 2] + weights[4 * v + 3], 1.0,
                1e-6);
        }
        const Json& material = read.json["materials"][primitive["material"].get<std::size_t>()];
        EXPECT_EQ(material["alphaMode"], "BLEND");
        // Core glTF has no additive blending, so the material's extras carry it. Comparing the
        // truths also catches an ordinary part marked as additive. The contains check comes first
        // because a const Json must not be indexed by a key it lacks.
        EXPECT_EQ(
            material.contains("extras") && material["extras"].value("blend", "") == "additive",
            part.blend == DrawBlend::Additive)
            << part.name;
        // The texture's picture is the part's image, as PNG.
        const std::size_t texture =
            material["pbrMetallicRoughness"]["baseColorTexture"]["index"].get<std::size_t>();
        // The way to the picture is material, texture, image, buffer view and then bytes, with an
        // index to follow at each step.
        const Json& image =
            read.json["images"][read.json["textures"][texture]["source"].get<std::size_t>()];
        const Json& view = read.json["bufferViews"][image["bufferView"].get<std::size_t>()];
        const std::string png = read.bin.substr(view["byteOffset"], view["byteLength"]);
        Image decoded;
        std::string error;
        ASSERT_TRUE(
            DecodePng(std::span(reinterpret_cast<const unsigned char*>(png.data()), png.size()),
                      decoded, error))
            << error;
        // PNG loses nothing, so the pixels must be equal and not just close.
        EXPECT_EQ(decoded.pixels, rig.images[static_cast<std::size_t>(part.image)].image.pixels);
    }
}

// A rig of two bones and a two-vertex part, keyed in every way a clip keys.
Rig KeyedRig() {
    // The built-in rig brings no clips, as its export reports 0 animations, so the clip added here
    // is clip 0. It has the bones 1 to 4 that the timelines name.
    Rig rig = BuiltInRig();
    Clip clip;
    clip.name = "keys";
    clip.duration = 2.0f;
    const Curve stepped{CurveKind::Stepped};
    const Curve linear{CurveKind::Linear};
    // With handles at one and two thirds, time runs evenly along the Bezier, so the value is a
    // plain cubic of time and a cubic spline can hold it exactly.
    const Curve thirds{CurveKind::Bezier, 1.0f / 3.0f, 0.0f, 2.0f / 3.0f, 1.0f};
    // Here time does not run evenly along the curve, so the value is no single cubic of time and
    // has to be sampled.
    const Curve ease{CurveKind::Bezier, 0.42f, 0.0f, 0.58f, 1.0f};
    // A key's curve shapes the stretch up to the next key, so the curve of a last key shapes none.
    // The tests find channels by position in this list, so its order has to match their tables.
    clip.timelines = {
        {1, Channel::Rotate, {{0.0f, 0.0f, 0.0f, stepped}, {1.0f, 1.0f, 0.0f, stepped}}},
        {2, Channel::Rotate, {{0.0f, 0.0f, 0.0f, linear}, {2.0f, 3.0f, 0.0f, linear}}},
        {3, Channel::Translate, {{0.0f, 0.0f, 0.0f, thirds}, {2.0f, 1.0f, 2.0f, linear}}},
        {4, Channel::Rotate, {{0.0f, 0.0f, 0.0f, ease}, {2.0f, 0.5f, 0.0f, linear}}},
    };
    rig.clips.push_back(clip);
    // Set so that the test can find the method's name in the skin's extras.
    rig.skinning = SkinningMethod::DualComplex;
    return rig;
}

TEST(GltfExportTest, EachKindOfKeyAsItsSampler) {
    const Rig rig = KeyedRig();
    GltfExport exported;
    const Read read = Export(rig, exported);
    ASSERT_EQ(read.json["animations"].size(), 1u);
    const Json& animation = read.json["animations"][0];
    ASSERT_EQ(animation["channels"].size(), 4u);
    struct Expected {
        const char* path;
        const char* interpolation;
        std::size_t keys;  // 0: more than the clip's two
    };
    const Expected expected[] = {
        {"rotation", "STEP", 3},    // held to the clip's end
        {"rotation", "LINEAR", 0},  // three radians: cut short of half turns
        {"translation", "CUBICSPLINE", 2},
        {"rotation", "LINEAR", 0},  // an ease, resampled
    };
    for (std::size_t c = 0; c < 4; ++c) {
        const Json& channel = animation["channels"][c];
        const Json& sampler = animation["samplers"][channel["sampler"].get<std::size_t>()];
        // Channel c comes from timeline c, and a bone's node has the bone's own index.
        EXPECT_EQ(channel["target"]["node"], rig.clips[0].timelines[c].bone);
        EXPECT_EQ(channel["target"]["path"], expected[c].path);
        EXPECT_EQ(sampler["interpolation"], expected[c].interpolation) << c;
        const std::vector<float> times = Floats(read, sampler["input"]);
        if (expected[c].keys != 0) {
            EXPECT_EQ(times.size(), expected[c].keys) << c;
        } else {
            EXPECT_GT(times.size(), 2u) << c;
        }
        // Every channel must reach the clip's end, also the stepped one, whose last key in the
        // clip is at 1.
        EXPECT_EQ(times.back(), 2.0f);
    }
    // The three-radian turn: no step of half a turn or more, which slerp
    // would take the short way.
    const std::vector<float> turn = Floats(
        read,
        animation["samplers"][animation["channels"][1]["sampler"].get<std::size_t>()]["output"]);
    for (std::size_t k = 4; k < turn.size(); k += 4) {
        // The dot product of two unit quaternions is the cosine of half the turn between them. A
        // step of 1 radian gives cos 0.5, about 0.88, half a turn gives 0, and a longer step gives
        // a negative number.
        const double dot = turn[k - 4] * turn[k] + turn[k - 3] * turn[k + 1] +
                           turn[k - 2] * turn[k + 2] + turn[k - 1] * turn[k + 3];
        EXPECT_GT(dot, 0.0);
    }
    // The spline's tangents: a Bezier with handles at thirds of its time,
    // (1/3, 0) and (2/3, 1), leaves with no slope and arrives with none.
    const std::vector<float> spline = Floats(
        read,
        animation["samplers"][animation["channels"][2]["sampler"].get<std::size_t>()]["output"]);
    // Two keys, each with an in-tangent, a value and an out-tangent of three floats. For the first
    // key these start at 0, 3 and 6, and for the second at 9, 12 and 15.
    ASSERT_EQ(spline.size(), 18u);
    EXPECT_EQ(spline[6], 0.0f);  // out-tangent of the first key
    EXPECT_EQ(spline[9], 0.0f);  // in-tangent of the last
    // A translate key is an offset from the bone's rest position, while the file holds the
    // position itself, hence the sum.
    EXPECT_FLOAT_EQ(spline[12], rig.bones[3].x + 1.0f);
    EXPECT_LE(exported.worstError, exported.tolerance);
    // An error of exactly 0 would mean that the resampled curves were never measured.
    EXPECT_GT(exported.worstError, 0.0);
    // The long turn and the ease. The stepped keys and the cubic are written without resampling.
    EXPECT_EQ(exported.resampled, 2u);
    EXPECT_EQ(read.json["skins"][0]["extras"]["skinning"], "dual-complex");
}

TEST(GltfExportTest, ATighterToleranceTakesMoreSamplesAndStaysWithinIt) {
    const Rig rig = KeyedRig();
    std::size_t last = 0;
    // From loose to tight, as each round must take more samples than the one before.
    for (double tolerance : {1e-2, 1e-4, 1e-6}) {
        GltfExport exported;
        std::string error;
        ASSERT_TRUE(MakeGltf(rig, {GltfForm::Binary, tolerance}, exported, error));
        const Read read = ReadGlb(exported.bytes);
        const Json& animation = read.json["animations"][0];
        // Sampler 3 belongs to the ease, the fourth timeline. The count of its input accessor is
        // the number of key times.
        const std::size_t samples =
            read.json["accessors"][animation["samplers"][3]["input"].get<std::size_t>()]["count"];
        EXPECT_GT(samples, last) << tolerance;
        EXPECT_LE(exported.worstError, exported.tolerance) << tolerance;
        last = samples;
    }
}

TEST(GltfExportTest, DeformsAsMorphTargetsAndTintsThroughAnimationPointers) {
    Rig rig = LoadShipped("squid.json");
    Clip clip;
    clip.name = "ripple";
    clip.duration = 1.0f;
    PartTimeline deform{0, PartChannel::Deform, {{0.0f, 0, -1, {}}, {1.0f, 0, -1, {}}}, {}};
    const std::size_t count = rig.parts[0].uv.size();
    // The offsets of all keys lie in one array, a full set of vertices for each key: vertex v of
    // key k is at k * count + v.
    deform.offsets.assign(2 * count, Point2D{0.0f, 0.0f});
    // The first key leaves the part at rest, and the second moves every vertex by 0.5 along x.
    for (std::size_t v = 0; v < count; ++v) deform.offsets[count + v] = {0.5f, 0.0f};
    PartTimeline tint{
        1, PartChannel::Tint, {{0.0f, 0xFFFFFFFF, -1, {}}, {1.0f, 0x80FF0000, -1, {}}}, {}};
    clip.parts = {deform, tint};
    // Replaces the shipped clips, so that animation 0 holds just these two timelines.
    rig.clips = {clip};
    GltfExport exported;
    const Read read = Export(rig, exported);
    const Json& primitive = read.json["meshes"][0]["primitives"][0];
    // One target for each key, the first included although it moves nothing.
    ASSERT_EQ(primitive["targets"].size(), 2u);
    const std::vector<float> moved = Floats(read, primitive["targets"][1]["POSITION"]);
    // A morph target holds how far a vertex moves, not where it ends, so the key's offset appears
    // here unchanged.
    EXPECT_EQ(moved[0], 0.5f);
    const Json& channels = read.json["animations"][0]["channels"];
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0]["target"]["path"], "weights");
    // Part 0 has the first node after the bones.
    EXPECT_EQ(channels[0]["target"]["node"], rig.bones.size());
    // A core glTF channel can reach only a node's translation, rotation, scale and weights. A
    // material's colour needs the pointer extension.
    EXPECT_EQ(channels[1]["target"]["path"], "pointer");
    // Looked up through the mesh, as a material's index need not be its part's.
    const std::size_t material =
        read.json["meshes"][1]["primitives"][0]["material"].get<std::size_t>();
    EXPECT_EQ(channels[1]["target"]["extensions"]["KHR_animation_pointer"]["pointer"],
              "/materials/" + std::to_string(material) + "/pbrMetallicRoughness/baseColorFactor");
    const Json& used = read.json["extensionsUsed"];
    EXPECT_NE(std::find(used.begin(), used.end(), "KHR_animation_pointer"), used.end());
}

TEST(GltfExportTest, TheJsonFormHoldsItsBufferAndImagesAsDataUris) {
    const Rig rig = LoadShipped("squid.json");
    GltfExport exported;
    std::string error;
    ASSERT_TRUE(MakeGltf(rig, {GltfForm::Json, kDefaultGltfTolerance}, exported, error));
    // The JSON form is bare text with no header or chunks, so all of its bytes are parsed.
    const Json json = Json::parse(exported.bytes);
    ASSERT_EQ(json["buffers"].size(), 1u);
    EXPECT_EQ(json["buffers"][0]["uri"].get<std::string>().rfind(
                  "data:application/octet-stream;base64,", 0),
              0u);
    ASSERT_EQ(json["images"].size(), rig.images.size());
    for (const Json& image : json["images"]) {
        EXPECT_EQ(image["uri"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
    }
}

TEST(GltfExportTest, ARigOfMoreBonesThanJointsNumberIsRefusedWithTheMost) {
    // The limit itself must pass: 65536 bones are numbered 0 to 65535, which just fits in 16 bits.
    // One more does not.
    for (const std::size_t bones : {kMostGltfBones, kMostGltfBones + 1}) {
        Rig rig;
        // All bones hang from bone 0, which the next line makes the root, so the hierarchy stays
        // two levels deep however many bones there are.
        rig.bones.assign(bones, BoneSetup{0, 0.001f, 0.0f, 0.0f});
        rig.bones[0].parent = -1;
        GltfExport exported;
        std::string error;
        EXPECT_EQ(MakeGltf(rig, {}, exported, error), bones == kMostGltfBones) << bones;
        if (bones > kMostGltfBones) {
            EXPECT_EQ(error,
                      "the rig has 65537 bones, and a vertex names its joints in 16 bits: "
                      "at most 65536");
            EXPECT_TRUE(exported.bytes.empty());
        }
    }
}

// A rig of a two-bone constraint (upper, lower) and an aim (head), against
// the same rig without them: what no constraint sets is written alike.
TEST(GltfExportTest, ConstrainedBonesRestSolvedAndAreBakedWhileTheRestKeepTheirKeys) {
    RigLoad load = LoadRigFile(std::string(SKM_SOURCE_DIR) + "/tests/viewer/gltf/constrained.json");
    ASSERT_TRUE(load.rig) << load.error;
    const Rig& rig = *load.rig;
    Rig free = rig;
    free.ik.clear();
    for (Clip& clip : free.clips) {
        // These keys set how strongly a constraint acts, so they go together with the constraints
        // they refer to.
        std::erase_if(clip.timelines,
                      [](const Timeline& t) { return t.channel == Channel::IkMix; });
    }
    GltfExport solved;
    GltfExport plain;
    const Read a = Export(rig, solved);
    const Read b = Export(free, plain);
    // Constraints are baked into the keys, so the list of what the export lost must not mention
    // them.
    for (const std::string& line : solved.lost) {
        EXPECT_EQ(line.find("constraint"), std::string::npos) << line;
    }
    // The chains' bones rest elsewhere; the others, and the skin's bind,
    // are the setup's.
    const std::vector<std::size_t> chains = {1, 2, 4};
    for (std::size_t i = 0; i < rig.bones.size(); ++i) {
        const bool chain = std::find(chains.begin(), chains.end(), i) != chains.end();
        const Json& ours = a.json["nodes"][i];
        const Json& theirs = b.json["nodes"][i];
        // A member left out reads as null, so two nodes that both leave it out are equal.
        // Translations match for chain bones too, as solving only turns them.
        EXPECT_EQ(ours.value("translation", Json()), theirs.value("translation", Json())) << i;
        EXPECT_EQ(ours.value("rotation", Json()) != theirs.value("rotation", Json()), chain) << i;
    }
    // The bind matrices must not follow the solved pose, or the mesh would be bound to the bones
    // where the constraints have put them.
    EXPECT_EQ(Floats(a, a.json["skins"][0]["inverseBindMatrices"]),
              Floats(b, b.json["skins"][0]["inverseBindMatrices"]));
    // Each clip: a rotation channel per chain bone over the clip, LINEAR;
    // every other channel as the rig without constraints has it.
    for (std::size_t c = 0; c < rig.clips.size(); ++c) {
        const Json& ours = a.json["animations"][c];
        const Json& theirs = b.json["animations"][c];
        std::vector<std::size_t> baked;
        std::size_t kept = 0;
        for (const Json& channel : ours["channels"]) {
            const Json& sampler = ours["samplers"][channel["sampler"].get<std::size_t>()];
            const std::size_t node = channel["target"]["node"];
            const bool chain = std::find(chains.begin(), chains.end(), node) != chains.end();
            // Only rotations are baked. A chain bone's channel for anything else goes on to the
            // comparison below.
            if (chain && channel["target"]["path"] == "rotation") {
                baked.push_back(node);
                EXPECT_EQ(sampler["interpolation"], "LINEAR");
                const std::vector<float> times = Floats(a, sampler["input"]);
                EXPECT_EQ(times.front(), 0.0f);
                EXPECT_EQ(times.back(), rig.clips[c].duration);
                EXPECT_GT(times.size(), 2u);
                continue;
            }
            bool found = false;
            for (const Json& other : theirs["channels"]) {
                // Channels are paired by their whole target, and their samplers by content:
                // accessor numbers differ between the two files, as one of them holds more data.
                if (other["target"] != channel["target"]) continue;
                const Json& same = theirs["samplers"][other["sampler"].get<std::size_t>()];
                found = sampler["interpolation"] == same["interpolation"] &&
                        Floats(a, sampler["input"]) == Floats(b, same["input"]) &&
                        Floats(a, sampler["output"]) == Floats(b, same["output"]);
            }
            EXPECT_TRUE(found) << "clip " << c << ", node " << node << " "
                               << channel["target"]["path"];
            ++kept;
        }
        std::sort(baked.begin(), baked.end());
        // Equality also rules out a chain bone left out or baked twice.
        EXPECT_EQ(baked, chains) << "clip " << c;
        // Without a channel that was kept, the comparison above would have passed on nothing.
        EXPECT_GT(kept, 0u) << "clip " << c;
    }
    EXPECT_LE(solved.worstError, solved.tolerance);
    // A tighter tolerance samples the solve more often, and holds.
    std::size_t last = 0;
    for (double tolerance : {1e-3, 1e-4, 1e-5}) {
        GltfExport exported;
        std::string error;
        ASSERT_TRUE(MakeGltf(rig, {GltfForm::Binary, tolerance}, exported, error));
        const Read read = ReadGlb(exported.bytes);
        const Json& wave = read.json["animations"][0];
        // The last channel of the first clip stands for the solved ones, so the export has to put
        // a baked rotation there for the count to grow.
        const Json& channel = wave["channels"][wave["channels"].size() - 1];
        const std::size_t samples =
            read.json["accessors"][wave["samplers"][channel["sampler"].get<std::size_t>()]["input"]
                                       .get<std::size_t>()]["count"];
        EXPECT_GT(samples, last) << tolerance;
        EXPECT_LE(exported.worstError, exported.tolerance) << tolerance;
        last = samples;
    }
}

TEST(GltfExportTest, FormsByTheNamesExtensionInAnyCase) {
    EXPECT_EQ(GltfFormOf("a.glb"), GltfForm::Binary);
    EXPECT_EQ(GltfFormOf("a.GLTF"), GltfForm::Json);
    EXPECT_EQ(GltfFormOf("a.json"), std::nullopt);
    // A name that is only a dot and letters has no extension: the dot begins the name.
    EXPECT_EQ(GltfFormOf(".glb"), std::nullopt);
}

}  // namespace
