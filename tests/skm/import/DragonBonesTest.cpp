#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "skm/anim/Curve.h"
#include "skm/anim/Player.h"
#include "skm/anim/Sampler.h"
#include "skm/ik/IkConstraints.h"
#include "skm/import/OpenRig.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/rig/RigFile.h"
#include "skm/skeleton/Skeleton.h"

using namespace skm;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr double kDegree = std::numbers::pi / 180.0;

// A point in DragonBones' y-down frame: `origin` plus `p` turned by
// `degrees` (x towards y).
struct P {
    double x;
    double y;
};
P Turned(P origin, double degrees, P p) {
    const double c = std::cos(degrees * kDegree);
    const double s = std::sin(degrees * kDegree);
    return {origin.x + c * p.x - s * p.y, origin.y + s * p.x + c * p.y};
}

// A hero of the format's own shape, written by the test: a root at (10, 20)
// turned 30 degrees, an arm 5 along it turned 90 more, and a hand on the
// arm; a 64 x 32 atlas whose sub-textures are an 8 x 4 "sleeve", a
// "glove" stored turned a quarter and trimmed, and a "patch" for a mesh.
class DragonBonesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("dragonbones-test-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        std::vector<unsigned char> rgba(64 * 32 * 4, 0xFF);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 64;
        image.height = 32;
        image.format = PNG_FORMAT_RGBA;
        ASSERT_NE(png_image_write_to_file(&image, (folder / "hero_tex.png").c_str(), 0, rgba.data(),
                                          64 * 4, nullptr),
                  0);
        atlas = {{"name", "hero"},
                 {"imagePath", "hero_tex.png"},
                 {"width", 64},
                 {"height", 32},
                 {"SubTexture",
                  {{{"name", "sleeve"}, {"x", 0}, {"y", 0}, {"width", 8}, {"height", 4}},
                   {{"name", "glove"},
                    {"x", 10},
                    {"y", 0},
                    {"width", 4},
                    {"height", 6},
                    {"rotated", true},
                    {"frameX", -3},
                    {"frameY", -1},
                    {"frameWidth", 12},
                    {"frameHeight", 6}},
                   {{"name", "patch"}, {"x", 20}, {"y", 8}, {"width", 16}, {"height", 16}}}}};
        skeleton = {
            {"name", "hero"},
            {"version", "5.5"},
            {"frameRate", 24},
            {"armature",
             {{{"name", "hero"},
               {"bone",
                {{{"name", "root"},
                  {"transform", {{"x", 10}, {"y", 20}, {"skX", 30}, {"skY", 30}}}},
                 {{"name", "arm"},
                  {"parent", "root"},
                  {"transform", {{"x", 5}, {"skX", 90}, {"skY", 90}}}},
                 {{"name", "hand"},
                  {"parent", "arm"},
                  {"transform", {{"x", 3}, {"y", 1}, {"scX", 2}, {"scY", 2}}}}}},
               {"slot",
                {{{"name", "sleeve"}, {"parent", "arm"}},
                 {{"name", "glove"},
                  {"parent", "hand"},
                  {"blendMode", "add"},
                  {"color", {{"rM", 50}, {"aM", 100}}}},
                 {{"name", "patch"}, {"parent", "root"}}}},
               {"skin",
                {{{"name", ""},
                  {"slot",
                   {{{"name", "patch"},
                     {"display",
                      {{{"name", "patch"},
                        {"type", "mesh"},
                        {"vertices", {0, 0, 4, 0, 0, 4}},
                        {"uvs", {0, 0, 1, 0, 0, 1}},
                        {"triangles", {0, 1, 2}}}}}},
                    {{"name", "sleeve"},
                     {"display", {{{"name", "sleeve"}, {"transform", {{"x", 2}, {"y", 1}}}}}}},
                    {{"name", "glove"}, {"display", {{{"name", "glove"}}}}}}}}}}}}}};
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    RigLoad Open(const DragonBonesOptions& options = {}) {
        Write("hero_tex.json", atlas.dump());
        return OpenRig(Write("hero_ske.json", skeleton.dump()), options);
    }

    // Each vertex skinned where the rig's rest pose puts it, or with `bone`
    // turned `turn` radians further.
    static std::vector<P> Skinned(const Rig& rig, std::size_t bone = 0, float turn = 0.0f) {
        CSkeleton pose(rig.bones, rig.bind);
        EXPECT_TRUE(pose.Init());
        CSkinnedMesh mesh(pose, rig.vertices, rig.triangles);
        if (turn != 0.0f) {
            pose.Angle(bone) += turn;
            pose.UpdateTransforms();
        }
        mesh.Update();
        std::vector<P> out;
        for (const MeshVertex& v : mesh.Vertices()) out.push_back({v.skinnedX, v.skinnedY});
        return out;
    }

    fs::path folder;
    json atlas;
    json skeleton;
};

// Every bone where DragonBones puts it, y turned up: joints computed here
// from the transforms alone.
TEST_F(DragonBonesTest, BonesAreWhereTheExportPutsThemWithYTurnedUp) {
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    const Rig& rig = *load.rig;
    ASSERT_EQ(rig.bones.size(), 3u);
    EXPECT_EQ(rig.boneNames, (std::vector<std::string>{"root", "arm", "hand"}));
    EXPECT_EQ(rig.bones[1].parent, 0);
    EXPECT_EQ(rig.bones[2].parent, 1);
    EXPECT_FLOAT_EQ(rig.bones[0].y, -20.0f);
    EXPECT_FLOAT_EQ(rig.bones[0].angle, static_cast<float>(-30 * kDegree));
    EXPECT_FLOAT_EQ(rig.bones[2].scaleX, 2.0f);

    CSkeleton rest(rig.bones, rig.bind);
    ASSERT_TRUE(rest.Init());
    const P arm = Turned({10, 20}, 30, {5, 0});
    const P hand = Turned(arm, 120, {3, 1});
    for (const auto& [bone, at] : {std::pair{1, arm}, std::pair{2, hand}}) {
        const Matrix2D& w = rest.Bones()[static_cast<std::size_t>(bone)].world;
        EXPECT_NEAR(w.m02, at.x, 1e-4) << bone;
        EXPECT_NEAR(w.m12, -at.y, 1e-4) << bone;
    }
}

// An image display is its sub-texture's rectangle about the pivot, moved by
// the display's transform on its slot's bone; bound whole to that bone, it
// lies where DragonBones draws it at rest, and turns with the bone about
// its joint.
TEST_F(DragonBonesTest, AnImageIsItsRectangleOnItsBoneAndTurnsWithIt) {
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    const Rig& rig = *load.rig;
    ASSERT_EQ(rig.parts.size(), 3u);
    const MeshPart& sleeve = rig.parts[0];
    EXPECT_EQ(sleeve.name, "sleeve");
    EXPECT_EQ(sleeve.bone, 1);
    EXPECT_TRUE(sleeve.hasRegion);
    EXPECT_EQ(sleeve.region.width, 8);
    ASSERT_EQ(sleeve.uv.size(), 4u);
    ASSERT_EQ(sleeve.triangleCount, 2u);

    const P arm = Turned({10, 20}, 30, {5, 0});
    const P corners[4] = {{-2, -1}, {6, -1}, {6, 3}, {-2, 3}};  // (+-4, +-2) moved by (2, 1)
    const std::vector<P> skinned = Skinned(rig);
    for (int k = 0; k < 4; ++k) {
        const P expected = Turned(arm, 120, corners[k]);
        const P& got = skinned[sleeve.firstVertex + static_cast<std::size_t>(k)];
        EXPECT_NEAR(got.x, expected.x, 1e-4) << k;
        EXPECT_NEAR(got.y, -expected.y, 1e-4) << k;
    }

    const std::vector<P> posed = Skinned(rig, 1, 0.3f);
    const double c = std::cos(0.3);
    const double s = std::sin(0.3);
    for (int k = 0; k < 4; ++k) {
        const P rest = skinned[sleeve.firstVertex + static_cast<std::size_t>(k)];
        const P d = {rest.x - arm.x, rest.y + arm.y};  // from the joint, y up
        const P& v = posed[sleeve.firstVertex + static_cast<std::size_t>(k)];
        EXPECT_NEAR(v.x, arm.x + c * d.x - s * d.y, 1e-4) << k;
        EXPECT_NEAR(v.y, -arm.y + s * d.x + c * d.y, 1e-4) << k;
    }
}

// A trimmed picture stored turned: its frame (12 x 6) is centred, the
// trimmed 6 x 4 upright pixels sit 3 in and 1 down, and their texture
// coordinates run across the stored pixels turned back. The slot's colour
// multipliers are its tint, "add" its blend; a scaled bone scales it.
TEST_F(DragonBonesTest, ATrimmedTurnedPictureAndItsSlotsColourAndBlend) {
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    const Rig& rig = *load.rig;
    const MeshPart& glove = rig.parts[1];
    EXPECT_EQ(glove.tint, 0xFF80FFFFu) << "red at 50 of 100: 128";
    EXPECT_EQ(glove.blend, DrawBlend::Additive);
    EXPECT_EQ(glove.region.width, 4);
    EXPECT_EQ(glove.region.height, 6);
    const TexCoord topLeft = glove.uv[0];
    const TexCoord topRight = glove.uv[1];
    EXPECT_EQ(topLeft.u, 1.0f);
    EXPECT_EQ(topLeft.v, 0.0f);
    EXPECT_EQ(topRight.u, 1.0f);
    EXPECT_EQ(topRight.v, 1.0f);

    const P arm = Turned({10, 20}, 30, {5, 0});
    const P hand = Turned(arm, 120, {3, 1});
    // Upright 6 x 4, left at -6 + 3, top at -3 + 1; the hand scales by 2.
    const P corners[4] = {{-3, -2}, {3, -2}, {3, 2}, {-3, 2}};
    const std::vector<P> skinned = Skinned(rig);
    for (int k = 0; k < 4; ++k) {
        const P expected = Turned(hand, 120, {2 * corners[k].x, 2 * corners[k].y});
        const P& got = skinned[glove.firstVertex + static_cast<std::size_t>(k)];
        EXPECT_NEAR(got.x, expected.x, 1e-4) << k;
        EXPECT_NEAR(got.y, -expected.y, 1e-4) << k;
    }
}

// A slot's blend mode as the runtime reads it: its name in any case, or its
// number in the runtime's list of modes (0 normal, 1 add, 2 alpha, 3 darken,
// ... 10 multiply, ... 13 subtract). The runtime draws 1 and "Add" additive
// and 0 and "NORMAL" normally; the others have no drawing here but the
// normal one, which each says.
TEST_F(DragonBonesTest, ABlendModeIsReadByNameInAnyCaseOrByNumber) {
    const std::string at = "hero_ske.json: armature[0].slot[1].blendMode: ";
    const std::string normalOnly =
        " is drawn as \"normal\"; only \"add\" and \"normal\" are imported";
    const struct {
        json blend;
        DrawBlend drawn;
        std::string message;  // the warning, or the error where it does not open
        bool opens;
    } cases[] = {
        {"add", DrawBlend::Additive, "", true},
        {"Add", DrawBlend::Additive, "", true},
        {1, DrawBlend::Additive, "", true},
        {0, DrawBlend::Normal, "", true},
        {"NORMAL", DrawBlend::Normal, "", true},
        {nullptr, DrawBlend::Normal, "", true},
        {10, DrawBlend::Normal, at + "10 (multiply)" + normalOnly, true},
        {13, DrawBlend::Normal, at + "13 (subtract)" + normalOnly, true},
        {14, DrawBlend::Normal, at + "14 (a blend mode of no name)" + normalOnly, true},
        {"Screen", DrawBlend::Normal, at + "the string \"Screen\"" + normalOnly, true},
        {true, DrawBlend::Normal, at + "expected a blend mode's name or number, found true", false},
        {1.5, DrawBlend::Normal, at + "expected an integer, a blend mode's number, found 1.5",
         false},
    };
    for (const auto& c : cases) {
        SetUp();
        skeleton["armature"][0]["slot"][1]["blendMode"] = c.blend;
        const RigLoad load = Open();
        if (!c.opens) {
            EXPECT_FALSE(load.rig) << c.blend;
            EXPECT_EQ(load.error, (folder / c.message).string()) << c.blend;
            TearDown();
            continue;
        }
        ASSERT_TRUE(load.rig) << c.blend << ": " << load.error;
        EXPECT_EQ(load.rig->parts[1].blend, c.drawn) << c.blend;
        EXPECT_EQ(load.rig->parts[0].blend, DrawBlend::Normal) << c.blend;
        EXPECT_EQ(load.warnings, c.message.empty()
                                     ? std::vector<std::string>{}
                                     : std::vector<std::string>{(folder / c.message).string()})
            << c.blend;
        TearDown();
    }
}

// A mesh keeps its vertices, texture coordinates and triangles; the draw
// order is the slots', whatever order the skin lists them in.
TEST_F(DragonBonesTest, AMeshKeepsItsVerticesAndTheSlotsKeepTheirOrder) {
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    const Rig& rig = *load.rig;
    EXPECT_EQ(rig.parts[0].name, "sleeve");
    EXPECT_EQ(rig.parts[2].name, "patch");
    const MeshPart& patch = rig.parts[2];
    ASSERT_EQ(patch.uv.size(), 3u);
    EXPECT_EQ(patch.uv[1].u, 1.0f);
    EXPECT_EQ(patch.triangleCount, 1u);
    const MeshTriangle& t = rig.triangles[patch.firstTriangle];
    EXPECT_EQ(t.v[0], static_cast<std::int32_t>(patch.firstVertex));
    EXPECT_EQ(t.v[2], static_cast<std::int32_t>(patch.firstVertex + 2));
    const std::vector<P> skinned = Skinned(rig);
    const P expected = Turned({10, 20}, 30, {4, 0});
    EXPECT_NEAR(skinned[patch.firstVertex + 1].x, expected.x, 1e-4);
    EXPECT_NEAR(skinned[patch.firstVertex + 1].y, -expected.y, 1e-4);
}

// A mesh that shares another's ("share") is drawn as the runtime draws a
// shared mesh: the named mesh's vertices, texture coordinates, triangles
// and weights, with the display's own picture and transform, on its own
// slot. The patch's mesh is (0, 0), (4, 0), (0, 4) with texture
// coordinates (0, 0), (1, 0), (0, 1). Shared in the patch's slot (on the
// root, at (10, 20) turned 30) with the sleeve's picture and a move of
// (1, 0), its vertices lie at the root's (1, 0), (5, 0), (1, 4); shared in
// the glove's slot, on the hand (the arm's (3, 1), the arm at the root's
// (5, 0), turned 120 and scaled 2), at the hand's (0, 0), (8, 0), (0, 8).
// Where the patch is weighted, the copy is bound to the same bones by the
// same weights, vertex by vertex. The runtime carries a deform of the patch
// to the displays of its slot that share it; here they do not follow it,
// which a warning says.
TEST_F(DragonBonesTest, AMeshThatSharesAnothersIsDrawnWithItsVertices) {
    const P arm = Turned({10, 20}, 30, {5, 0});
    const P hand = Turned(arm, 120, {3, 1});
    const json copy = {{"name", "copy"},
                       {"type", "mesh"},
                       {"share", "patch"},
                       {"path", "sleeve"},
                       {"transform", {{"x", 1}}}};
    const struct {
        const char* what;
        int slot;       // in the skin: 0 the patch, 2 the glove
        bool weighted;  // the patch
        const char* share;
        std::vector<P> at;      // the copy's vertices, y down
        std::string error;      // where it does not open
        bool deformed = false;  // the patch, which the copy does not follow
    } cases[] = {
        {"in the mesh's slot",
         0,
         false,
         "patch",
         {Turned({10, 20}, 30, {1, 0}), Turned({10, 20}, 30, {5, 0}), Turned({10, 20}, 30, {1, 4})},
         ""},
        {"in another slot",
         2,
         false,
         "patch",
         {Turned(hand, 120, {0, 0}), Turned(hand, 120, {8, 0}), Turned(hand, 120, {0, 8})},
         ""},
        {"of a weighted mesh", 2, true, "patch", {}, ""},
        {"of a deformed mesh",
         0,
         false,
         "patch",
         {Turned({10, 20}, 30, {1, 0}), Turned({10, 20}, 30, {5, 0}), Turned({10, 20}, 30, {1, 4})},
         "",
         true},
        {"of no mesh",
         0,
         false,
         "cloth",
         {},
         "hero_ske.json: armature[0].skin[0].slot[0].display[1].share: the string \"cloth\" is "
         "not the name of a mesh of the skin \"default\""},
    };
    for (const auto& c : cases) {
        SetUp();
        json& skin = skeleton["armature"][0]["skin"][0];
        json& patch = skin["slot"][0]["display"][0];
        if (c.weighted) {
            patch["slotPose"] = {1, 0, 0, 1, 10, 20};
            patch["bonePose"] = {0, 1, 0, 0, 1, 10, 20};
            patch["weights"] = {1, 0, 1.0, 1, 0, 1.0, 1, 0, 1.0};
        }
        json display = copy;
        display["share"] = c.share;
        if (c.slot == 2) display.erase("transform");
        skin["slot"][c.slot]["display"].push_back(display);
        if (c.deformed) {
            skeleton["armature"][0]["animation"] = {
                {{"name", "wave"},
                 {"duration", 2},
                 {"ffd",
                  {{{"slot", "patch"},
                    {"name", "patch"},
                    {"frame", {{{"duration", 2}, {"vertices", {1, 0}}}}}}}}}};
        }
        const RigLoad load = Open();
        if (!c.error.empty()) {
            EXPECT_FALSE(load.rig) << c.what;
            EXPECT_EQ(load.error, (folder / c.error).string()) << c.what;
            TearDown();
            continue;
        }
        if (!load.rig) {
            ADD_FAILURE() << c.what << ": " << load.error;
            TearDown();
            continue;
        }
        const Rig& rig = *load.rig;
        EXPECT_EQ(load.warnings,
                  c.deformed ? std::vector<std::string>{(folder /
                                                         "hero_ske.json: armature[0].animation[0]."
                                                         "ffd[0]: the slot's meshes that share "
                                                         "this one are not deformed with it")
                                                            .string()}
                             : std::vector<std::string>{})
            << c.what;
        const auto named = [&](const std::string& name) -> const MeshPart* {
            for (const MeshPart& part : rig.parts) {
                if (part.name == name) return &part;
            }
            return nullptr;
        };
        const MeshPart* shared = named(c.slot == 0 ? "patch/copy" : "glove/copy");
        const MeshPart* source = named(c.slot == 0 ? "patch/patch" : "patch");
        if (shared == nullptr || source == nullptr) {
            ADD_FAILURE() << c.what << ": no part of the copy or of the patch";
            TearDown();
            continue;
        }
        EXPECT_TRUE(shared->hidden) << c.what;
        EXPECT_EQ(shared->region.width, 8) << c.what << ": the sleeve's picture";
        ASSERT_EQ(shared->uv.size(), 3u) << c.what;
        ASSERT_EQ(shared->triangleCount, 1u) << c.what;
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(shared->uv[k].u, source->uv[k].u) << c.what << " " << k;
            EXPECT_EQ(shared->uv[k].v, source->uv[k].v) << c.what << " " << k;
            EXPECT_EQ(rig.triangles[shared->firstTriangle].v[k] - shared->firstVertex,
                      rig.triangles[source->firstTriangle].v[k] - source->firstVertex)
                << c.what << " " << k;
        }
        const std::vector<P> skinned = Skinned(rig);
        for (std::size_t k = 0; k < 3; ++k) {
            const MeshVertex& v = rig.vertices[shared->firstVertex + k];
            if (c.weighted) {
                const MeshVertex& w = rig.vertices[source->firstVertex + k];
                EXPECT_EQ(v.influenceCount, w.influenceCount) << c.what << " " << k;
                EXPECT_EQ(v.boneIndex[0], w.boneIndex[0]) << c.what << " " << k;
                EXPECT_EQ(v.x, w.x) << c.what << " " << k;
                EXPECT_EQ(v.y, w.y) << c.what << " " << k;
                continue;
            }
            EXPECT_NEAR(skinned[shared->firstVertex + k].x, c.at[k].x, 1e-4) << c.what << " " << k;
            EXPECT_NEAR(skinned[shared->firstVertex + k].y, -c.at[k].y, 1e-4) << c.what << " " << k;
        }
        TearDown();
    }
}

// A weighted mesh: each vertex where the slot's pose puts it, bound in its
// bones' world frames, so at rest exactly there; posed, the weighted sum of
// its bones' motions. A vertex of five bones keeps its four heaviest,
// rescaled.
TEST_F(DragonBonesTest, AWeightedMeshIsBoundToItsBonesByWeight) {
    json& display = skeleton["armature"][0]["skin"][0]["slot"][0]["display"][0];
    display["slotPose"] = {1, 0, 0, 1, 10, 20};
    const double c30 = std::cos(30 * kDegree);
    const double s30 = std::sin(30 * kDegree);
    const P armAt = Turned({10, 20}, 30, {5, 0});
    const double c120 = std::cos(120 * kDegree);
    const double s120 = std::sin(120 * kDegree);
    display["bonePose"] = {0, c30,  s30,  -s30,  c30,  10,      20,
                           1, c120, s120, -s120, c120, armAt.x, armAt.y};
    display["weights"] = {1,   0, 1.0, 2, 0,   0.5, 1,    0.5, 5,   0,
                          0.1, 1, 0.2, 2, 0.3, 0,   0.15, 1,   0.25};
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    const Rig& rig = *load.rig;
    const std::string file = (folder / "hero_ske.json").string();
    EXPECT_EQ(load.warnings,
              (std::vector<std::string>{
                  file + ": armature[0].skin[0].slot[0].display[0].weights: 1 vertices have more "
                         "than four bones; each keeps its four heaviest, their weights rescaled "
                         "to sum to 1"}));
    EXPECT_EQ(rig.bind, BindFrame::World);
    const MeshPart& patch = rig.parts[2];
    EXPECT_EQ(patch.bone, -1);
    const MeshVertex& five = rig.vertices[patch.firstVertex + 2];
    ASSERT_EQ(five.influenceCount, 4);
    EXPECT_EQ(five.boneIndex[0], 2);
    EXPECT_FLOAT_EQ(five.weight[0], 0.3f / 0.9f);
    EXPECT_EQ(five.boneIndex[3], 0);
    EXPECT_FLOAT_EQ(five.weight[3], 0.15f / 0.9f);

    const P bind[3] = {{10, -20}, {14, -20}, {10, -24}};
    const std::vector<P> rest = Skinned(rig);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(rest[patch.firstVertex + k].x, bind[k].x, 1e-4) << k;
        EXPECT_NEAR(rest[patch.firstVertex + k].y, bind[k].y, 1e-4) << k;
    }
    const std::vector<P> posed = Skinned(rig, 1, 0.3f);
    // Half on the root, half on the arm, which turned 0.3 about its joint.
    const P arm = Turned({10, 20}, 30, {5, 0});
    const P d = {bind[1].x - arm.x, bind[1].y + arm.y};
    const P turned = {arm.x + std::cos(0.3) * d.x - std::sin(0.3) * d.y,
                      -arm.y + std::sin(0.3) * d.x + std::cos(0.3) * d.y};
    const P& half = posed[patch.firstVertex + 1];
    EXPECT_NEAR(half.x, 0.5 * bind[1].x + 0.5 * turned.x, 1e-4);
    EXPECT_NEAR(half.y, 0.5 * bind[1].y + 0.5 * turned.y, 1e-4);
}

// Written as a rig file and read back, the import gives the same bones and
// vertices, bit for bit.
TEST_F(DragonBonesTest, WrittenAndReadBackItIsTheSameBitForBit) {
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    const std::string text = RigToJson(*load.rig);
    const RigLoad back = ParseRig(text, "written", folder.string());
    ASSERT_TRUE(back.rig) << back.error;
    ASSERT_EQ(back.rig->vertices.size(), load.rig->vertices.size());
    for (std::size_t i = 0; i < load.rig->vertices.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back.rig->vertices[i].x),
                  std::bit_cast<std::uint32_t>(load.rig->vertices[i].x));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back.rig->vertices[i].y),
                  std::bit_cast<std::uint32_t>(load.rig->vertices[i].y));
    }
    for (std::size_t b = 0; b < load.rig->bones.size(); ++b) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back.rig->bones[b].angle),
                  std::bit_cast<std::uint32_t>(load.rig->bones[b].angle));
    }
    EXPECT_EQ(RigToJson(*back.rig), text);
}

// What is left out says so, a warning each: a skew, a colour offset, a
// second skin.
// A part's name is its slot's and its display's, as a rig file holds it:
// cut to a rig's longest name (in characters), and told apart from the
// parts before it by the display's place and then a count, so that the rig
// written reads back.
TEST_F(DragonBonesTest, PartNamesAreUniqueAndShortEnoughForARigFile) {
    std::string longName;
    for (int i = 0; i < 99; ++i) longName += "\u00e9";  // two bytes each
    json& a = skeleton["armature"][0];
    a["slot"].push_back({{"name", "cape"}, {"parent", "root"}});
    a["slot"].push_back({{"name", "knot"}, {"parent", "root"}});
    a["slot"].push_back({{"name", "knot/a#1"}, {"parent", "root"}});
    a["slot"].push_back({{"name", "knot/a"}, {"parent", "root"}});
    json& skin = a["skin"][0]["slot"];
    skin.push_back(
        {{"name", "cape"},
         {"display",
          {{{"name", longName}, {"path", "sleeve"}}, {{"name", longName}, {"path", "sleeve"}}}}});
    skin.push_back(
        {{"name", "knot"},
         {"display", {{{"name", "a"}, {"path", "sleeve"}}, {{"name", "a"}, {"path", "sleeve"}}}}});
    skin.push_back({{"name", "knot/a#1"}, {"display", {{{"name", "sleeve"}}}}});
    skin.push_back({{"name", "knot/a"}, {"display", {{{"name", "sleeve"}}}}});
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    std::vector<std::string> names;
    for (const MeshPart& part : load.rig->parts) names.push_back(part.name);
    const std::string cape = "cape/" + longName;  // 104 characters
    const auto characters = [](const std::string& text, std::size_t count) {
        return text.substr(0, 5 + 2 * (count - 5));  // "cape/" and then two bytes each
    };
    EXPECT_EQ(names, (std::vector<std::string>{"sleeve", "glove", "patch", characters(cape, 100),
                                               characters(cape, 98) + "#1", "knot/a", "knot/a#1",
                                               "knot/a#1#0", "knot/a#0"}));
    const RigLoad back = ParseRig(RigToJson(*load.rig), "written", folder.string());
    ASSERT_TRUE(back.rig) << back.error;
    EXPECT_EQ(back.rig->parts.size(), names.size());
}

// A bone that does not inherit all, or is skewed, composed as the runtime
// composes it. The arm here is scaled (2, 1), so that what the hand takes
// of it shows. The runtime's numbers, y down: the arm at (14.330127, 22.5)
// with a = 2 cos 120 = -1, b = 2 sin 120 = 1.7320508, c = -sin 120 =
// -0.8660254, d = cos 120 = -0.5; the hand's joint, its image of (3, 1), is
// (10.464102, 27.196152); the arm's global rotation (from its matrix,
// atan(b/a) = -60 less a half turn for the negative scale it finds) is 120.
//   - inheriting all: arm x S(2, 2) = [-2, -1.7320508; 3.4641016, -1].
//   - inheritScale false: rotation 0 + 120 (det 2 > 0) and its own scale 2:
//     [-1, -1.7320508; 1.7320508, -1].
//   - inheritRotation false: rotation 0 - 120, times the arm:
//     [-1, -0.8660254; 1.7320508, -0.5] x [-1, 1.7320508; -1.7320508, -1] =
//     [2.5, -0.8660254; -0.8660254, 3.5].
//   - inheritTranslation false: inheriting all's axes at (3, 1) itself.
//   - skX 30, skY 0: own [2, -1; 0, 1.7320508] (c = -2 sin 30,
//     d = 2 cos 30), times the arm: [-2, -0.5; 3.4641016, -2.5980762].
// Each y up as [a, -c; -b, d] at (tx, -ty).
struct ComposedCase {
    const char* name;
    const char* key;  // an inherit mode set false, or nullptr
    double skX;
    Matrix2D world;
};

void PrintTo(const ComposedCase& c, std::ostream* out) { *out << c.name; }

class DragonBonesComposedTest : public DragonBonesTest,
                                public ::testing::WithParamInterface<ComposedCase> {};

TEST_P(DragonBonesComposedTest, TheHandIsWhereTheRuntimePutsIt) {
    const ComposedCase& c = GetParam();
    json& bones = skeleton["armature"][0]["bone"];
    bones[1]["transform"]["scX"] = 2;
    if (c.key != nullptr) bones[2][c.key] = false;
    bones[2]["transform"]["skX"] = c.skX;
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    EXPECT_TRUE(load.warnings.empty()) << load.warnings.front();
    CSkeleton rest(load.rig->bones, load.rig->bind);
    ASSERT_TRUE(rest.Init());
    const Matrix2D& m = rest.Bones()[2].world;
    const float got[] = {m.m00, m.m01, m.m02, m.m10, m.m11, m.m12};
    const float want[] = {c.world.m00, c.world.m01, c.world.m02,
                          c.world.m10, c.world.m11, c.world.m12};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 2e-5f) << "element " << i;

    // Written as a rig file, it reads back bit for bit.
    const RigLoad back = ParseRig(RigToJson(*load.rig), "written", folder.string());
    ASSERT_TRUE(back.rig) << back.error;
    ASSERT_EQ(back.rig->bones.size(), load.rig->bones.size());
    EXPECT_EQ(std::memcmp(back.rig->bones.data(), load.rig->bones.data(),
                          load.rig->bones.size() * sizeof(BoneSetup)),
              0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DragonBonesComposedTest,
    ::testing::Values(
        ComposedCase{"InheritingAll",
                     nullptr,
                     0,
                     {-2, 1.7320508f, 10.464102f, -3.4641016f, -1, -27.196152f}},
        ComposedCase{"NoScale",
                     "inheritScale",
                     0,
                     {-1, 1.7320508f, 10.464102f, -1.7320508f, -1, -27.196152f}},
        ComposedCase{"NoRotation",
                     "inheritRotation",
                     0,
                     {2.5f, 0.8660254f, 10.464102f, 0.8660254f, 3.5f, -27.196152f}},
        ComposedCase{
            "NoTranslation", "inheritTranslation", 0, {-2, 1.7320508f, 3, -3.4641016f, -1, -1}},
        ComposedCase{
            "Skewed", nullptr, 30, {-2, 0.5f, 10.464102f, -3.4641016f, -2.5980762f, -27.196152f}}),
    [](const ::testing::TestParamInfo<ComposedCase>& info) { return info.param.name; });

// The older whole-transform frames turn a bone as the runtime turns them:
// each frame's skY taken into (-180, 180], and then moved by whole turns
// from the frame before as that frame's "tweenRotate" N says: 0 the shorter
// way; N > 0 to the angle plus N turns, one fewer where the angle is not
// below the one before (N < 0 the other way). The arm turns over 12 frames
// at 12 a second, straight, from the first frame's skY to the second's; the
// runtime's turn (degrees, y down) at 0 s, 0.5 s and 1 s:
//   170 to -170: 170, then 170 + 20 = 190; 180 halfway;
//   10 to 350 (-10 taken in): 10, then 10 - 20 = -10; 0 halfway;
//   400 (40 taken in) to 40: 40 throughout;
//   10 to -10, N = 1: -10 is below 10, so -10 + 360 = 350; 180 halfway;
//   10 to 30, N = 2: 30 is not below 10, so 30 + 360 = 390; 200 halfway;
//   10 to 30, N = -1: 30 is not below or at 10, so 30 - 360 = -330; -160 halfway;
//   10 to 30, N = 0: the shorter way, 20 halfway.
// Here y is up: the angle is the rest less that turn in radians.
TEST_F(DragonBonesTest, TheOlderFramesTurnABoneAsTheRuntimeTurnsIt) {
    const struct {
        double from;
        double to;
        int tweenRotate;  // the first frame's, 0 where it has none
        double turns[3];  // at 0, 0.5 and 1 s
    } cases[] = {
        {170, -170, 0, {170, 180, 190}}, {10, 350, 0, {10, 0, -10}},
        {400, 40, 0, {40, 40, 40}},      {10, -10, 1, {10, 180, 350}},
        {10, 30, 2, {10, 200, 390}},     {10, 30, -1, {10, -160, -330}},
        {10, 30, 0, {10, 20, 30}},
    };
    for (const auto& c : cases) {
        SetUp();
        json& armature = skeleton["armature"][0];
        armature["frameRate"] = 12;
        json first = {{"duration", 12},
                      {"tweenEasing", 0},
                      {"transform", {{"skX", c.from}, {"skY", c.from}}}};
        if (c.tweenRotate != 0) first["tweenRotate"] = c.tweenRotate;
        armature["animation"] = {
            {{"name", "turn"},
             {"duration", 12},
             {"bone",
              {{{"name", "arm"},
                {"frame",
                 {first, {{"duration", 0}, {"transform", {{"skX", c.to}, {"skY", c.to}}}}}}}}}}};
        const RigLoad load = Open();
        ASSERT_TRUE(load.rig) << c.from << " " << c.to << ": " << load.error;
        const Rig& rig = *load.rig;
        EXPECT_TRUE(load.warnings.empty()) << c.from << " " << c.to;
        const float rest = rig.bones[1].angle;
        for (int k = 0; k < 3; ++k) {
            const double time = 0.5 * k;
            CSkeleton posed(rig.bones, rig.bind);
            ASSERT_TRUE(posed.Init());
            CAnimationPlayer player;
            player.Reset(rig.bones, rig.clips, rig.ik.size(), PartsAtRest(rig),
                         rig.vertices.size());
            player.Play(0, time, posed, false);
            player.Pause();
            player.Seek(time);
            player.ApplyTo(posed);
            EXPECT_NEAR(posed.Angle(1) - rest, -c.turns[k] * kDegree, 1e-5)
                << c.from << " to " << c.to << " turning " << c.tweenRotate << " at " << time;
        }
        TearDown();
    }
}

// A skew that lays the axes on one line is refused as a scale of 0 is.
TEST_F(DragonBonesTest, ASkewOfAQuarterTurnIsRefused) {
    skeleton["armature"][0]["bone"][2]["transform"]["skX"] = 90;
    const RigLoad load = Open();
    EXPECT_FALSE(load.rig);
    EXPECT_EQ(load.error, (folder / "hero_ske.json").string() +
                              ": armature[0].bone[2].transform: a skew of a quarter turn lays the "
                              "bone's axes on one line, flattening it beyond undoing");
}

// A bone's skew keyed by its rotation frames ("skew", or skX less skY in
// the older whole-transform frames) is added to its rest skew and tweened
// straight, as the runtime plays it. The arm, 10 along the root (y down),
// skewed 10 degrees at rest (skX 10, skY 0), turns 0, 30, 0 degrees and is
// skewed 0, 20, -20 more on frames 0, 10 and 20 at 10 a second. The
// runtime's matrix is [cos r, -sin(r + k); sin r, cos(r + k)] for the
// rotation r and the skew k: at 0.5 s r = 15 and k = 10 + 10 = 20, so its
// y axis lies at 35 degrees, (-0.573576, 0.819152) as c and d; at 1 s r =
// 30, k = 30, the y axis at 60, c = -0.866025, d = 0.5; at 1.5 s r = 15,
// k = 10, the y axis at 25, c = -0.422618, d = 0.906308; at 2 s r = 0, k =
// -10, c = 0.173648, d = 0.984808. A child 5 down the arm's y axis (its
// "tip") lies at (10 + 5c, 5d). Here y is up: the matrix [a, -c; -b, d],
// the tip at (10 + 5c, -5d).
TEST_F(DragonBonesTest, AKeyedSkewPlaysAsTheRuntimePlaysIt) {
    const struct {
        double time;
        double r;  // degrees, y down
        double c;
        double d;
    } rows[] = {{0.0, 0, -0.173648, 0.984808},
                {0.5, 15, -0.573576, 0.819152},
                {1.0, 30, -0.866025, 0.5},
                {1.5, 15, -0.422618, 0.906308},
                {2.0, 0, 0.173648, 0.984808}};
    const json newer = {{{"duration", 10}, {"tweenEasing", 0}},
                        {{"duration", 10}, {"tweenEasing", 0}, {"rotate", 30}, {"skew", 20}},
                        {{"duration", 0}, {"skew", -20}}};
    const json older = {
        {{"duration", 10}, {"tweenEasing", 0}},
        {{"duration", 10}, {"tweenEasing", 0}, {"transform", {{"skX", 50}, {"skY", 30}}}},
        {{"duration", 0}, {"transform", {{"skX", -20}}}}};
    json& armature = skeleton["armature"][0];
    armature["frameRate"] = 10;
    armature["bone"] = {
        {{"name", "root"}},
        {{"name", "arm"}, {"parent", "root"}, {"transform", {{"x", 10}, {"skX", 10}}}},
        {{"name", "tip"}, {"parent", "arm"}, {"transform", {{"y", 5}}}}};
    armature["slot"] = json::array();
    armature["skin"] = json::array();
    for (const auto& [form, frames] :
         {std::pair{"rotateFrame", newer}, std::pair{"frame", older}}) {
        armature["animation"] = {
            {{"name", "lean"}, {"duration", 20}, {"bone", {{{"name", "arm"}, {form, frames}}}}}};
        const RigLoad load = Open();
        ASSERT_TRUE(load.rig) << load.error;
        EXPECT_TRUE(load.warnings.empty()) << load.warnings.front();
        const std::string text = RigToJson(*load.rig);
        EXPECT_NE(text.find("\"version\": 6"), std::string::npos);
        EXPECT_NE(text.find("\"skew\":[{"), std::string::npos) << text;
        const RigLoad back = ParseRig(text, "written", folder.string());
        ASSERT_TRUE(back.rig) << back.error;
        EXPECT_EQ(RigToJson(*back.rig), text);
        for (const Rig* rig : {&*load.rig, &*back.rig}) {
            CSkeleton pose(rig->bones, rig->bind);
            ASSERT_TRUE(pose.Init());
            CAnimationPlayer player;
            player.Reset(rig->bones, rig->clips);
            player.Prepare(pose);
            for (const auto& row : rows) {
                player.Play(0, row.time, pose, false);
                player.Pause();
                player.Seek(row.time);
                player.ApplyTo(pose);
                const std::string what = std::string(form) +
                                         (rig == &*back.rig ? ", read back" : "") + " at " +
                                         std::to_string(row.time);
                const Matrix2D& arm = pose.Bones()[1].world;
                const double a = std::cos(row.r * kDegree);
                const double b = std::sin(row.r * kDegree);
                EXPECT_NEAR(arm.m00, a, 1e-5) << what;
                EXPECT_NEAR(arm.m10, -b, 1e-5) << what;
                EXPECT_NEAR(arm.m01, -row.c, 1e-5) << what;
                EXPECT_NEAR(arm.m11, row.d, 1e-5) << what;
                const Matrix2D& tip = pose.Bones()[2].world;
                EXPECT_NEAR(tip.m02, 10 + 5 * row.c, 1e-4) << what;
                EXPECT_NEAR(tip.m12, -5 * row.d, 1e-4) << what;
            }
        }
    }
}

TEST_F(DragonBonesTest, WhatIsLeftOutIsSaid) {
    skeleton["armature"][0]["bone"][1]["transform"]["skX"] = 80;
    skeleton["armature"][0]["bone"][2]["inheritRotation"] = false;
    skeleton["armature"][0]["slot"][1]["color"]["rO"] = 10;
    skeleton["armature"][0]["skin"].push_back({{"name", "winter"}});
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    const std::string file = (folder / "hero_ske.json").string();
    EXPECT_EQ(load.warnings,
              (std::vector<std::string>{
                  file + ": armature[0].slot[1].color.rO: a colour offset is not imported; only "
                         "the multipliers are",
                  file + ": armature[0].skin: 1 skins besides the default are not imported"}));
    EXPECT_EQ(load.rig->parts.size(), 3u);
}

TEST_F(DragonBonesTest, AnArmatureIsChosenByName) {
    json second = skeleton["armature"][0];
    second["name"] = "villain";
    second["bone"][0]["transform"]["x"] = 99;
    skeleton["armature"].push_back(second);
    const RigLoad load = Open({"villain", ""});
    ASSERT_TRUE(load.rig) << load.error;
    EXPECT_EQ(load.rig->bones[0].x, 99.0f);
    EXPECT_EQ(Open().rig->bones[0].x, 10.0f) << "the first by default";
}

// A clip: frames become keys at their starts (frames over the frame rate),
// values turned y up, a rotation moved by whole turns to go the short way;
// "tweenEasing" 0 straight, 0.5 the quadratic ease out as a Bezier, null
// held; the older whole-transform frames a timeline per channel; and a
// constraint of a chain of one with its bend and weight.
TEST_F(DragonBonesTest, ClipsAndConstraintsBecomeKeysCurvesAndConstraints) {
    json& armature = skeleton["armature"][0];
    armature["frameRate"] = 24;
    armature["bone"].push_back({{"name", "goal"}, {"parent", "root"}});
    armature["ik"] = {{{"name", "reach"},
                       {"bone", "hand"},
                       {"target", "goal"},
                       {"chain", 1},
                       {"bendPositive", false},
                       {"weight", 0.5}}};
    armature["animation"] = {
        {{"name", "wave"},
         {"duration", 24},
         {"playTimes", 0},
         {"bone",
          {{{"name", "hand"},
            {"frame",
             {{{"duration", 12}, {"tweenEasing", nullptr}, {"transform", {{"scX", 2}}}},
              {{"duration", 12}, {"transform", {{"x", 1}}}}}}},
           {{"name", "arm"},
            {"rotateFrame",
             {{{"duration", 8}, {"tweenEasing", 0}, {"rotate", 170}},
              {{"duration", 16}, {"tweenEasing", 0.5}, {"rotate", -170}},
              {{"duration", 0}, {"rotate", 0}}}},
            {"translateFrame", {{{"duration", 24}, {"x", 3}, {"y", 4}}}},
            {"scaleFrame",
             {{{"duration", 12}, {"tweenEasing", 1.5}, {"x", 2}},
              {{"duration", 12}, {"x", 3}}}}}}}}};
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    const Rig& rig = *load.rig;
    ASSERT_EQ(rig.clips.size(), 1u);
    const Clip& clip = rig.clips[0];
    EXPECT_EQ(clip.name, "wave");
    EXPECT_FLOAT_EQ(clip.duration, 1.0f);
    EXPECT_TRUE(clip.loop);
    ASSERT_EQ(clip.timelines.size(), 6u);
    const Timeline& rotate = clip.timelines[0];
    EXPECT_EQ(rotate.bone, 1);
    EXPECT_EQ(rotate.channel, Channel::Rotate);
    ASSERT_EQ(rotate.keys.size(), 3u);
    const float times[] = {0.0f, 8.0f / 24.0f, 1.0f};
    const double degrees[] = {170, 190, 360};  // the short way each time, y down
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(rotate.keys[k].time, times[k]) << k;
        EXPECT_FLOAT_EQ(rotate.keys[k].a, static_cast<float>(-degrees[k] * kDegree)) << k;
    }
    EXPECT_EQ(rotate.keys[0].curve.kind, CurveKind::Linear);
    EXPECT_EQ(rotate.keys[1].curve.kind, CurveKind::Bezier);
    EXPECT_FLOAT_EQ(rotate.keys[1].curve.y1, 0.5f);  // (1 + 0.5) / 3
    EXPECT_FLOAT_EQ(rotate.keys[1].curve.y2, 2.5f / 3.0f);
    // The ease as a Bezier is t + 0.5 (t - t^2) exactly.
    for (const double t : {0.1, 0.5, 0.9}) {
        EXPECT_NEAR(CurveProgress(rotate.keys[1].curve, t), t + 0.5 * (t - t * t), 1e-6) << t;
    }
    const Timeline& translate = clip.timelines[1];
    EXPECT_EQ(translate.channel, Channel::Translate);
    EXPECT_EQ(translate.keys[0].a, 3.0f);
    EXPECT_EQ(translate.keys[0].b, -4.0f);
    EXPECT_EQ(translate.keys[0].curve.kind, CurveKind::Stepped) << "no easing: no tween";
    // 1.5: half the sine ease (1 - cos(pi t)) / 2 and half straight, in
    // pieces, from 2 to 3 over the first half second; a frame without an
    // easing holds.
    const Timeline& armScale = clip.timelines[2];
    ASSERT_GT(armScale.keys.size(), 2u);
    EXPECT_EQ(armScale.keys[0].curve.kind, CurveKind::Bezier);
    for (double t = 0.0; t <= 1.0; t += 0.05) {
        const double sine = (1.0 - std::cos(std::numbers::pi * t)) / 2.0;
        float x;
        float y;
        SampleTimeline(armScale, 0.5 * t, x, y);
        EXPECT_NEAR(x, 2.0 + t + 0.5 * (sine - t), 1e-5) << t;
    }
    EXPECT_EQ(armScale.keys.back().curve.kind, CurveKind::Stepped);
    const Timeline& handScale = clip.timelines[5];
    EXPECT_EQ(handScale.bone, 2);
    EXPECT_EQ(handScale.channel, Channel::Scale);
    EXPECT_EQ(handScale.keys[0].a, 2.0f);
    EXPECT_EQ(handScale.keys[0].curve.kind, CurveKind::Stepped);
    EXPECT_EQ(handScale.keys[1].time, 0.5f);

    ASSERT_EQ(rig.ik.size(), 1u);
    const IkConstraint& reach = rig.ik[0];
    EXPECT_EQ(reach.name, "reach");
    EXPECT_EQ(reach.count, 2);
    EXPECT_EQ(reach.bones[0], 1);
    EXPECT_EQ(reach.bones[1], 2);
    EXPECT_EQ(reach.target, 3);
    EXPECT_EQ(reach.bend, 1) << "not positive: counter-clockwise";
    EXPECT_EQ(reach.mix, 0.5f);

    // Written and read back, the clip and the constraint are the same.
    const std::string text = RigToJson(rig);
    const RigLoad back = ParseRig(text, "written", folder.string());
    ASSERT_TRUE(back.rig) << back.error;
    EXPECT_EQ(RigToJson(*back.rig), text);
}

// A leg whose foot is a chain of its own: the shin has no child, and the
// runtime reaches with its length. Hip at the origin, the thigh 60 to the
// knee, a target at (60, 80), 100 away (y down). With the shin 80 long
// the runtime's two-bone solution finds the knee by the triangle's sides
// 60, 80, 100: along the hip-target line h = (60² − 80² + 100²) / (2·100²)
// = 0.36 of the way, (21.6, 28.8), and off it r = √(60² − 0.36²·100²) / 100
// = 0.48 of the line's length, (−38.4, 28.8) to the left; bendPositive (and
// no mirroring above) takes h − r: the knee at (60, 0), and the shin turned
// straight down from it puts its end, 80 along, on the target. Of no length
// (none given) the runtime points the knee at the target, 60 along the
// line, (36, 48), and the shin along it. Here y is up: the same with y
// negated. Reaching with the shin's child or a one-unit tip, the end would
// be 79 units short.
TEST_F(DragonBonesTest, ALegReachesItsTargetWithTheShinsLength) {
    struct Case {
        const char* what;
        json length;  // the shin's, or null for none
        P knee;       // y up
        double shinDegrees;
        float reach;  // how far along its x axis the shin's end lies
    };
    const Case cases[] = {
        {"80 long", 80, {60, 0}, -90, 80},
        {"of no length", nullptr, {36, -48}, std::atan2(-0.8, 0.6) / kDegree, 0},
    };
    for (const Case& c : cases) {
        json& armature = skeleton["armature"][0];
        json shin = {{"name", "shin"}, {"parent", "thigh"}, {"transform", {{"x", 60}}}};
        if (!c.length.is_null()) shin["length"] = c.length;
        armature["bone"] = {
            {{"name", "hip"}},
            {{"name", "thigh"},
             {"parent", "hip"},
             {"length", 60},
             {"transform", {{"skX", 90}, {"skY", 90}}}},
            shin,
            {{"name", "goal"}, {"parent", "hip"}, {"transform", {{"x", 60}, {"y", 80}}}}};
        armature["slot"] = json::array();
        armature["skin"] = json::array();
        armature["ik"] = {{{"name", "leg"}, {"bone", "shin"}, {"target", "goal"}, {"chain", 1}}};
        const RigLoad load = Open();
        ASSERT_TRUE(load.rig) << c.what << ": " << load.error;
        const Rig& rig = *load.rig;
        EXPECT_EQ(rig.bones[2].length, c.reach) << c.what;
        EXPECT_EQ(rig.bones[0].length, 0.0f) << c.what << ": DragonBones' default";

        CSkeleton pose(rig.bones, rig.bind);
        ASSERT_TRUE(pose.Init());
        CIkConstraints constraints;
        constraints.Reset(rig.ik);
        constraints.Apply(pose);
        const Matrix2D& w = pose.Bones()[2].world;
        EXPECT_NEAR(w.m02, c.knee.x, 1e-3) << c.what;
        EXPECT_NEAR(w.m12, c.knee.y, 1e-3) << c.what;
        EXPECT_NEAR(std::remainder(std::atan2(w.m10, w.m00) - c.shinDegrees * kDegree,
                                   2 * std::numbers::pi),
                    0.0, 1e-4)
            << c.what;
        const Point2D end = TransformPoint(w, {c.reach, 0});
        if (c.reach > 0) {
            EXPECT_NEAR(end.x, 60, 1e-3) << c.what;
            EXPECT_NEAR(end.y, -80, 1e-3) << c.what;
        }

        // The length is kept in the rig written.
        const std::string text = RigToJson(rig);
        const RigLoad back = ParseRig(text, "written", folder.string());
        ASSERT_TRUE(back.rig) << back.error;
        EXPECT_EQ(back.rig->bones[2].length, c.reach) << c.what;
        EXPECT_EQ(RigToJson(*back.rig), text);
    }
}

// The leg above under a hip mirrored by scX -1: the thigh (60 long) hangs
// from the hip at the origin, the shin (80 long) from the knee, and a goal
// beside the hip, unmirrored, at (-60, 80) y down, 100 from the hip. The
// runtime finds the knee as above, h = 0.36 along the hip-goal line and r =
// 0.48 of its length off it, and takes the side h + r where the thigh's
// parent is mirrored (its determinant below 0) and bendPositive is true, h
// - r where not: so bendPositive puts the knee at (-21.6, 28.8) + (-38.4,
// -28.8) = (-60, 0), the mirror image of the knee at (60, 0) above, and
// false at (-21.6, 28.8) - (-38.4, -28.8) = (16.8, 57.6); each 60 from the
// hip and 80 from the goal, the shin's tip on it. A clip moves the goal by
// (20, -30) over a second, straight; at each time the same formulas give
// the knee, and the tip reaches the goal. Mirrored by the thigh's own scX
// -1 instead, under an unmirrored hip, the runtime keeps the unmirrored
// sides: bendPositive h - r, (16.8, 57.6), and false h + r, (-60, 0).
TEST_F(DragonBonesTest, AMirroredLegReachesItsTargetBentAsTheRuntimeBendsIt) {
    json& armature = skeleton["armature"][0];
    for (const bool hipMirrored : {true, false}) {
        const json mirror = {{"scX", -1}};
        armature["bone"] = {
            {{"name", "root"}},
            {{"name", "hip"},
             {"parent", "root"},
             {"transform", hipMirrored ? mirror : json::object()}},
            {{"name", "thigh"},
             {"parent", "hip"},
             {"length", 60},
             {"transform", {{"skX", 90}, {"skY", 90}, {"scX", hipMirrored ? 1 : -1}}}},
            {{"name", "shin"}, {"parent", "thigh"}, {"length", 80}, {"transform", {{"x", 60}}}},
            {{"name", "goal"}, {"parent", "root"}, {"transform", {{"x", -60}, {"y", 80}}}}};
        armature["slot"] = json::array();
        armature["skin"] = json::array();
        armature["animation"] = {{{"name", "step"},
                                  {"duration", 24},
                                  {"bone",
                                   {{{"name", "goal"},
                                     {"translateFrame",
                                      {{{"duration", 24}, {"tweenEasing", 0}},
                                       {{"duration", 0}, {"x", 20}, {"y", -30}}}}}}}}};
        // The runtime's knee, y down, for the goal at `g`: where the thigh's
        // parent is mirrored bendPositive takes h + r, else h - r.
        const auto runtimeKnee = [&](P g, bool bendPositive) {
            const double tt = g.x * g.x + g.y * g.y;
            const double h = (60.0 * 60.0 - 80.0 * 80.0 + tt) / (2.0 * tt);
            const double r = std::sqrt(60.0 * 60.0 - h * h * tt) / std::sqrt(tt);
            const double side = bendPositive == hipMirrored ? 1.0 : -1.0;
            return P{g.x * h + side * -g.y * r, g.y * h + side * g.x * r};
        };
        const P atRest[] = {runtimeKnee({-60, 80}, hipMirrored),
                            runtimeKnee({-60, 80}, !hipMirrored)};
        EXPECT_NEAR(atRest[0].x, -60, 1e-9);
        EXPECT_NEAR(atRest[0].y, 0, 1e-9);
        EXPECT_NEAR(atRest[1].x, 16.8, 1e-9);
        EXPECT_NEAR(atRest[1].y, 57.6, 1e-9);
        for (const bool bendPositive : {true, false}) {
            armature["ik"] = {{{"name", "leg"},
                               {"bone", "shin"},
                               {"target", "goal"},
                               {"chain", 1},
                               {"bendPositive", bendPositive}}};
            const RigLoad load = Open();
            ASSERT_TRUE(load.rig) << load.error;
            const std::string text = RigToJson(*load.rig);
            const RigLoad back = ParseRig(text, "written", folder.string());
            ASSERT_TRUE(back.rig) << back.error;
            for (const Rig* rig : {&*load.rig, &*back.rig}) {
                CSkeleton pose(rig->bones, rig->bind);
                ASSERT_TRUE(pose.Init());
                CAnimationPlayer player;
                player.Reset(rig->bones, rig->clips, rig->ik.size());
                CIkConstraints constraints;
                constraints.Reset(rig->ik);
                // -1: at rest, without the clip.
                for (const double time : {-1.0, 0.0, 0.25, 0.5, 0.75, 1.0}) {
                    if (time >= 0.0) {
                        player.Play(0, time, pose, false);
                        player.Pause();
                        player.Seek(time);
                        player.ApplyTo(pose);
                    }
                    constraints.Apply(pose);
                    const double t = std::max(time, 0.0);
                    const P goal{-60.0 + 20.0 * t, 80.0 - 30.0 * t};  // y down
                    const P knee = runtimeKnee(goal, bendPositive);
                    const Bone& shin = pose.Bones()[3];
                    const Point2D tip = TransformPoint(shin.world, {80, 0});
                    const std::string what =
                        std::string(hipMirrored ? "hip mirrored, " : "thigh mirrored, ") +
                        (rig == &*back.rig ? "read back, " : "") +
                        (bendPositive ? "bendPositive" : "not bendPositive") + " at " +
                        std::to_string(time);
                    EXPECT_NEAR(pose.Bones()[4].world.m02, goal.x, 1e-4) << what;
                    EXPECT_NEAR(pose.Bones()[4].world.m12, -goal.y, 1e-4) << what;
                    EXPECT_NEAR(tip.x, goal.x, 1e-4) << what;
                    EXPECT_NEAR(tip.y, -goal.y, 1e-4) << what;
                    EXPECT_NEAR(shin.world.m02, knee.x, 1e-4) << what;
                    EXPECT_NEAR(shin.world.m12, -knee.y, 1e-4) << what;
                }
            }
        }
    }
}

// The runtime reads a constraint's chain as 0, the bone alone, or anything
// above 0, the bone and its parent; a chain above 0 at a root bone of the
// export, which has no parent, it solves as the bone alone. So chains of 2
// and 5 are the two-bone constraint a chain of 1 is, and a chain at the
// root aims the root.
TEST_F(DragonBonesTest, AChainIsReadAsTheRuntimeReadsIt) {
    const struct {
        const char* bone;
        int chain;
        int count;
        std::int32_t first;  // the first bone solved
    } rows[] = {{"hand", 0, 1, 2}, {"hand", 1, 2, 1}, {"hand", 2, 2, 1},
                {"hand", 5, 2, 1}, {"root", 1, 1, 0}, {"root", 3, 1, 0}};
    json& armature = skeleton["armature"][0];
    armature["bone"].push_back({{"name", "goal"}, {"transform", {{"x", 40}}}});
    for (const auto& row : rows) {
        armature["ik"] = {
            {{"name", "reach"}, {"bone", row.bone}, {"target", "goal"}, {"chain", row.chain}}};
        const RigLoad load = Open();
        ASSERT_TRUE(load.rig) << row.bone << " " << row.chain << ": " << load.error;
        EXPECT_TRUE(load.warnings.empty()) << load.warnings.front();
        ASSERT_EQ(load.rig->ik.size(), 1u) << row.bone << " " << row.chain;
        const IkConstraint& c = load.rig->ik[0];
        EXPECT_EQ(c.count, row.count) << row.bone << " " << row.chain;
        EXPECT_EQ(c.bones[0], row.first + 1) << "after the root added above the two roots";
        if (row.count == 2) {
            EXPECT_EQ(c.bones[1], row.first + 2) << row.bone << " " << row.chain;
        }
    }
}

// The clip's pose and parts at `time`, skinned: the bones' and deforms'
// positions, with the parts' tints and images.
struct Played {
    std::vector<P> skinned;
    PartsPose parts;
};
Played PlayAt(const Rig& rig, double time, int clip = 0) {
    CSkeleton pose(rig.bones, rig.bind);
    EXPECT_TRUE(pose.Init());
    CSkinnedMesh mesh(pose, rig.vertices, rig.triangles);
    CAnimationPlayer player;
    player.Reset(rig.bones, rig.clips, rig.ik.size(), PartsAtRest(rig), rig.vertices.size());
    player.Play(clip, time, pose, false);
    player.Pause();
    player.Seek(time);
    player.ApplyTo(pose);
    mesh.Deform(player.Parts().deformed ? std::span<const Point2D>(player.Parts().offsets)
                                        : std::span<const Point2D>{});
    mesh.Update();
    Played out{{}, player.Parts()};
    for (const MeshVertex& v : mesh.Vertices()) out.skinned.push_back({v.skinnedX, v.skinnedY});
    return out;
}

// A slot of two displays: both become parts, the one it shows drawn and the
// other hidden; its display frames switch which part shows its image, held
// from frame to frame, and its colour frames tint both.
TEST_F(DragonBonesTest, SlotTimelinesSwitchDisplaysAndTintThem) {
    json& armature = skeleton["armature"][0];
    armature["slot"].push_back({{"name", "face"}, {"parent", "hand"}, {"displayIndex", 1}});
    armature["skin"][0]["slot"].push_back({{"name", "face"},
                                           {"display",
                                            {{{"name", "glove"}},
                                             {{"name", "patch"},
                                              {"type", "mesh"},
                                              {"vertices", {0, 0, 2, 0, 0, 2}},
                                              {"uvs", {0, 0, 1, 0, 0, 1}},
                                              {"triangles", {0, 1, 2}}}}}});
    armature["animation"] = {
        {{"name", "blink"},
         {"duration", 24},
         {"slot",
          {{{"name", "face"},
            {"displayFrame", {{{"duration", 12}, {"value", 0}}, {{"duration", 12}, {"value", 1}}}},
            {"colorFrame",
             {{{"duration", 12}, {"tweenEasing", 0}, {"value", {{"rM", 50}}}},
              {{"duration", 12}, {"value", json::object()}}}}}}}},
        // Slot 0 two places on, slot 3 two back; slots 1 and 2 keep their
        // order in the places left; then the slots' own order again.
        {{"name", "swap"},
         {"duration", 24},
         {"zOrder",
          {{"frame", {{{"duration", 12}, {"zOrder", {0, 2, 3, -2}}}, {{"duration", 12}}}}}}}};
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    const Rig& rig = *load.rig;
    ASSERT_EQ(rig.parts.size(), 5u);
    EXPECT_EQ(rig.parts[3].name, "face/glove");
    EXPECT_EQ(rig.parts[4].name, "face/patch");
    EXPECT_TRUE(rig.parts[3].hidden);
    EXPECT_FALSE(rig.parts[4].hidden);
    EXPECT_FALSE(rig.parts[1].hidden) << "a slot's one display is shown";

    // (time, the glove's image, the patch's image, the tint of both): the
    // multiplier 50 is round(127.5) = 128, and halfway back to 255 191.5,
    // rounded to 192.
    const struct {
        double time;
        std::int32_t glove;
        std::int32_t patch;
        std::uint32_t tint;
    } rows[] = {{0.0, 0, -1, 0xFF80FFFF},
                {0.25, 0, -1, 0xFFC0FFFF},
                {0.5, -1, 0, 0xFFFFFFFF},
                {0.75, -1, 0, 0xFFFFFFFF}};
    for (const auto& row : rows) {
        const Played played = PlayAt(rig, row.time);
        EXPECT_EQ(played.parts.images[3], row.glove) << row.time;
        EXPECT_EQ(played.parts.images[4], row.patch) << row.time;
        EXPECT_EQ(played.parts.tints[3], row.tint) << row.time;
        EXPECT_EQ(played.parts.tints[4], row.tint) << row.time;
        EXPECT_EQ(played.parts.tints[0], 0xFFFFFFFFu) << "another slot's part";
    }
    // Slots by place: glove, face, sleeve, patch; the face's two parts
    // together.
    EXPECT_EQ(PlayAt(rig, 0.25, 1).parts.order, (std::vector<std::int32_t>{1, 3, 4, 0, 2}));
    EXPECT_EQ(PlayAt(rig, 0.75, 1).parts.order, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));

    const std::string text = RigToJson(rig);
    const RigLoad back = ParseRig(text, "written", folder.string());
    ASSERT_TRUE(back.rig) << back.error;
    EXPECT_EQ(RigToJson(*back.rig), text);
    EXPECT_NE(text.find("\"version\": 5"), std::string::npos);
    EXPECT_EQ(PlayAt(*back.rig, 0.25, 1).parts.order, PlayAt(rig, 0.25, 1).parts.order);
}

// A colour frame's multipliers are read from its "value", or from "color"
// where it has no "value", as the runtime reads them: an alpha multiplier
// of aM is aM / 100 there, here the tint's alpha round(255 aM / 100), so 30
// is round(76.5) = 77 (0x4D) and 50 round(127.5) = 128 (0x80). A frame of
// neither is white.
TEST_F(DragonBonesTest, AColourFrameIsReadFromItsValueOrItsColor) {
    const struct {
        const char* what;
        json frame;
        std::uint32_t tint;
    } cases[] = {
        {"value", {{"value", {{"aM", 30}}}}, 0x4DFFFFFFu},
        {"color", {{"color", {{"aM", 50}}}}, 0x80FFFFFFu},
        {"value before color", {{"value", {{"aM", 30}}}, {"color", {{"aM", 50}}}}, 0x4DFFFFFFu},
        {"neither", json::object(), 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SetUp();
        json frame = c.frame;
        frame["duration"] = 24;
        skeleton["armature"][0]["animation"] = {
            {{"name", "fade"},
             {"duration", 24},
             {"slot", {{{"name", "sleeve"}, {"colorFrame", json::array({frame})}}}}}};
        const RigLoad load = Open();
        ASSERT_TRUE(load.rig) << c.what << ": " << load.error;
        EXPECT_TRUE(load.warnings.empty()) << c.what;
        for (const double time : {0.0, 0.5, 1.0}) {
            EXPECT_EQ(PlayAt(*load.rig, time).parts.tints[0], c.tint) << c.what << " at " << time;
        }
        const std::string text = RigToJson(*load.rig);
        const RigLoad back = ParseRig(text, "written", folder.string());
        ASSERT_TRUE(back.rig) << back.error;
        EXPECT_EQ(PlayAt(*back.rig, 0.5).parts.tints[0], c.tint) << c.what << ", read back";
        TearDown();
    }
}

// What the runtime opens is opened: a flag given as a string, which it reads
// as false for "false", "0", "", "null", "undefined" and "NaN" and as true
// for any other (so bendPositive "false" bends counter-clockwise, bend 1
// here), with a warning; and an animation of no length, a pose the runtime
// counts one frame long, whose frames all start at 0: a clip of 0 s that
// shows the frames' pose at every time, so the root turned 30 degrees
// (-30 deg here) and the sleeve's alpha 50 (round(127.5) = 128).
// What is really broken is still refused.
TEST_F(DragonBonesTest, WhatTheRuntimeOpensIsOpenedAndWhatIsBrokenIsNot) {
    const std::string ik = "hero_ske.json: armature[0].ik[0].bendPositive: ";
    const std::string pose = "hero_ske.json: armature[0].animation[0]";
    const struct {
        const char* what;
        std::function<void(json& armature)> edit;
        int bend;             // the constraint's, where the export opens
        bool posed;           // the animation is the pose above
        std::string message;  // the warning, or the error where it does not open
    } cases[] = {
        {"a string false", [](json& a) { a["ik"][0]["bendPositive"] = "false"; }, 1, false,
         ik + "the string \"false\" is not true or false; read as false, as DragonBones reads it"},
        {"a string 0", [](json& a) { a["ik"][0]["bendPositive"] = "0"; }, 1, false,
         ik + "the string \"0\" is not true or false; read as false, as DragonBones reads it"},
        {"a string true", [](json& a) { a["ik"][0]["bendPositive"] = "true"; }, -1, false,
         ik + "the string \"true\" is not true or false; read as true, as DragonBones reads it"},
        {"another string", [](json& a) { a["ik"][0]["bendPositive"] = "no"; }, -1, false,
         ik + "the string \"no\" is not true or false; read as true, as DragonBones reads it"},
        {"a pose of frames of no length", [](json&) {}, -1, true, ""},
        {"a pose whose frames last its one frame",
         [](json& a) {
             for (json* frames : {&a["animation"][0]["bone"][0]["rotateFrame"],
                                  &a["animation"][0]["slot"][0]["colorFrame"]}) {
                 frames->back().erase("duration");
             }
         },
         -1, true, ""},
        {"a pose with frames after its start",
         [](json& a) {
             a["animation"][0]["bone"][0]["rotateFrame"] = {{{"rotate", 30}}, {{"rotate", 60}}};
         },
         -1, false, pose + ".bone[0].rotateFrame: the frames last 2 frames, not the animation's 0"},
        {"a pose frame of 2 frames",
         [](json& a) { a["animation"][0]["bone"][0]["rotateFrame"][0]["duration"] = 2; }, -1, false,
         pose + ".bone[0].rotateFrame: the frames last 2 frames, not the animation's 0"},
        {"a length below 0", [](json& a) { a["animation"][0]["duration"] = -1; }, -1, false,
         pose + ".duration: -1 is not a count of frames, 1 or more"},
        {"a flag of a number", [](json& a) { a["ik"][0]["bendPositive"] = 0; }, -1, false,
         ik + "expected true or false, found 0"},
    };
    for (const auto& c : cases) {
        SetUp();
        json& armature = skeleton["armature"][0];
        armature["bone"].push_back({{"name", "goal"}, {"parent", "root"}});
        armature["ik"] = {{{"bone", "hand"}, {"target", "goal"}, {"chain", 1}}};
        armature["animation"] = {
            {{"name", "pose"},
             {"duration", 0},
             {"playTimes", 0},
             {"bone",
              {{{"name", "root"},
                {"rotateFrame",
                 {{{"duration", 0}, {"tweenEasing", 0}, {"rotate", 60}},
                  {{"duration", 0}, {"rotate", 30}}}}}}},
             {"slot",
              {{{"name", "sleeve"},
                {"colorFrame", {{{"duration", 0}, {"value", {{"aM", 50}}}}}}}}}}};
        c.edit(armature);
        const RigLoad load = Open();
        const bool opens = c.message.empty() || c.message.find("read as") != std::string::npos;
        if (!opens) {
            EXPECT_FALSE(load.rig) << c.what;
            EXPECT_EQ(load.error, (folder / c.message).string()) << c.what;
            TearDown();
            continue;
        }
        ASSERT_TRUE(load.rig) << c.what << ": " << load.error;
        const Rig& rig = *load.rig;
        EXPECT_EQ(load.warnings, c.message.empty()
                                     ? std::vector<std::string>{}
                                     : std::vector<std::string>{(folder / c.message).string()})
            << c.what;
        ASSERT_EQ(rig.ik.size(), 1u);
        EXPECT_EQ(rig.ik[0].bend, c.bend) << c.what;
        if (c.posed) {
            ASSERT_EQ(rig.clips.size(), 1u);
            EXPECT_EQ(rig.clips[0].duration, 0.0f) << c.what;
            const float rest = rig.bones[0].angle;
            for (const double time : {0.0, 0.5, 3.0}) {
                const Played played = PlayAt(rig, time);
                EXPECT_EQ(played.parts.tints[0], 0x80FFFFFFu) << c.what << " at " << time;
                CSkeleton posed(rig.bones, rig.bind);
                ASSERT_TRUE(posed.Init());
                CAnimationPlayer player;
                player.Reset(rig.bones, rig.clips, rig.ik.size(), PartsAtRest(rig),
                             rig.vertices.size());
                player.Play(0, time, posed, false);
                player.Pause();
                player.Seek(time);
                player.ApplyTo(posed);
                EXPECT_FLOAT_EQ(posed.Angle(0) - rest, static_cast<float>(-30 * kDegree))
                    << c.what << " at " << time;
            }
        }
        const std::string text = RigToJson(rig);
        const RigLoad back = ParseRig(text, "written", folder.string());
        ASSERT_TRUE(back.rig) << c.what << ": " << back.error;
        EXPECT_EQ(RigToJson(*back.rig), text) << c.what;
        TearDown();
    }
}

// What an export of the format's versions commonly holds and the runtime
// opens, opened as it opens it:
// - a later editor's `version`, the export taken by its `compatibleVersion`;
// - a display's `type` in any case, and a name the runtime does not know
//   read as an image's (drawing nothing where it names no sub-texture);
// - a null in a display list, keeping its place and showing nothing;
// - a pivot given with one coordinate, the other 0: the 8 x 4 sleeve
//   pivoted at {"y": 0} has its top left at its display's move (2, 1) in
//   the arm's frame, not at (2 - 4, 1);
// - an `aabb`, `userData`, a frame's `events` and `sound`, passed over.
// The sleeve's corners are (left, top) to (left + 8, top + 4) in the arm's
// frame, where the arm lies at the root's (10, 20) plus 5 turned 30
// degrees, itself turned 120; pivoted at its centre, (-2, -1) to (6, 3).
TEST_F(DragonBonesTest, WhatAnExportCommonlyHoldsIsOpenedAsTheRuntimeOpensIt) {
    const auto display = [](json& s, int slot, int d) -> json& {
        return s["armature"][0]["skin"][0]["slot"][slot]["display"][d];
    };
    const auto parts = [](std::size_t n) {
        return [n](const Rig& rig) { EXPECT_EQ(rig.parts.size(), n); };
    };
    const auto sleeveAt = [this](double left, double top) {
        return [this, left, top](const Rig& rig) {
            ASSERT_EQ(rig.parts.size(), 3u);
            const MeshPart& sleeve = rig.parts[0];
            ASSERT_EQ(sleeve.triangleCount, 2u);
            const P arm = Turned({10, 20}, 30, {5, 0});
            const P corners[4] = {
                {left, top}, {left + 8, top}, {left + 8, top + 4}, {left, top + 4}};
            const std::vector<P> skinned = Skinned(rig);
            for (int k = 0; k < 4; ++k) {
                const P expected = Turned(arm, 120, corners[k]);
                const P& got = skinned[sleeve.firstVertex + static_cast<std::size_t>(k)];
                EXPECT_NEAR(got.x, expected.x, 1e-4) << k;
                EXPECT_NEAR(got.y, -expected.y, 1e-4) << k;
            }
        };
    };
    const std::string glove = "hero_ske.json: armature[0].skin[0].slot[2].display[1]: ";
    const struct {
        const char* what;
        std::function<void(json&)> edit;
        std::function<void(const Rig&)> check;
        std::string message;  // the warning, or the error where it does not open
        bool opens;
    } cases[] = {
        {"a later version keeping to 5.5",
         [](json& s) {
             s["version"] = "5.6";
             s["compatibleVersion"] = "5.5";
         },
         parts(3), "", true},
        {"a later version keeping to none read",
         [](json& s) {
             s["version"] = "5.6";
             s["compatibleVersion"] = "4.5";
         },
         nullptr,
         "hero_ske.json: version: the string \"5.6\" is not a version this reads (5.0 to 5.5)",
         false},
        {"a mesh in capitals", [&](json& s) { display(s, 0, 0)["type"] = "Mesh"; },
         [](const Rig& rig) {
             ASSERT_EQ(rig.parts.size(), 3u);
             EXPECT_EQ(rig.parts[2].triangleCount, 1u);
             EXPECT_EQ(rig.parts[2].uv.size(), 3u);
         },
         "", true},
        {"an image in capitals", [&](json& s) { display(s, 1, 0)["type"] = "IMAGE"; },
         sleeveAt(-2, -1), "", true},
        {"a bounding box in lower case",
         [](json& s) {
             s["armature"][0]["skin"][0]["slot"][2]["display"].push_back(
                 {{"name", "hit"}, {"type", "boundingbox"}, {"vertices", {0, 0, 1, 0, 0, 1}}});
         },
         parts(3), "", true},
        {"a type of another name naming a sub-texture",
         [&](json& s) { display(s, 1, 0)["type"] = "polygon"; }, sleeveAt(-2, -1), "", true},
        {"a type of another name naming none",
         [](json& s) {
             s["armature"][0]["skin"][0]["slot"][2]["display"].push_back(
                 {{"name", "outline"}, {"type", "polygon"}});
         },
         parts(2 + 1),
         glove + "the string \"polygon\" is no display type DragonBones knows; read as an image, "
                 "as it reads it, it names no sub-texture and shows nothing",
         true},
        {"nulls among the displays, one of them shown",
         [](json& s) {
             json& list = s["armature"][0]["skin"][0]["slot"][1]["display"];
             list = {nullptr, list[0], nullptr};
             s["armature"][0]["slot"][0]["displayIndex"] = 1;
         },
         [](const Rig& rig) {
             ASSERT_EQ(rig.parts.size(), 3u);
             EXPECT_EQ(rig.parts[0].name, "sleeve/sleeve");
             EXPECT_FALSE(rig.parts[0].hidden);
         },
         "", true},
        {"nulls among the displays, a null shown",
         [](json& s) {
             json& list = s["armature"][0]["skin"][0]["slot"][1]["display"];
             list = {nullptr, list[0]};
         },
         [](const Rig& rig) {
             ASSERT_EQ(rig.parts.size(), 3u);
             EXPECT_TRUE(rig.parts[0].hidden);
         },
         "", true},
        {"a pivot of one coordinate",
         [&](json& s) {
             display(s, 1, 0)["pivot"] = {{"y", 0}};
         },
         sleeveAt(2, 1), "", true},
        {"a pivot of both",
         [&](json& s) {
             display(s, 1, 0)["pivot"] = {{"x", 0}, {"y", 0}};
         },
         sleeveAt(2, 1), "", true},
        {"an aabb, user data, events and sounds",
         [&](json& s) {
             json& a = s["armature"][0];
             const json data = {{"ints", {1, 2}}, {"floats", {0.5}}, {"strings", {"tag"}}};
             a["aabb"] = {{"x", -10}, {"y", -20}, {"width", 40}, {"height", 50}};
             a["userData"] = data;
             a["bone"][1]["userData"] = data;
             a["slot"][0]["userData"] = data;
             display(s, 1, 0)["userData"] = data;
             a["animation"] = {
                 {{"name", "walk"},
                  {"duration", 2},
                  {"frame",
                   {{{"duration", 1},
                     {"events", {{{"name", "step"}, {"bone", "arm"}, {"data", data}}}}},
                    {{"duration", 1}, {"sound", "step"}, {"event", "land"}}}},
                  {"bone",
                   {{{"name", "arm"},
                     {"rotateFrame", {{{"duration", 2}, {"rotate", 10}, {"userData", data}}}}}}}}};
         },
         [&](const Rig& rig) {
             sleeveAt(-2, -1)(rig);
             EXPECT_EQ(rig.clips.size(), 1u);
         },
         "", true},
    };
    for (const auto& c : cases) {
        SetUp();
        c.edit(skeleton);
        const RigLoad load = Open();
        if (!c.opens) {
            EXPECT_FALSE(load.rig) << c.what;
            EXPECT_EQ(load.error, (folder / c.message).string()) << c.what;
            TearDown();
            continue;
        }
        if (!load.rig) {
            ADD_FAILURE() << c.what << ": " << load.error;
            TearDown();
            continue;
        }
        EXPECT_EQ(load.warnings, c.message.empty()
                                     ? std::vector<std::string>{}
                                     : std::vector<std::string>{(folder / c.message).string()})
            << c.what;
        {
            SCOPED_TRACE(c.what);
            c.check(*load.rig);
        }
        const std::string text = RigToJson(*load.rig);
        const RigLoad back = ParseRig(text, "written", folder.string());
        ASSERT_TRUE(back.rig) << c.what << ": " << back.error;
        EXPECT_EQ(RigToJson(*back.rig), text) << c.what;
        TearDown();
    }
}

// playTimes N plays the animation N times, each from its start, then holds
// its last frame, as the runtime does (0 loops for ever). The arm turns from
// 0 to 90 degrees straight over 24 frames (1 s): at t seconds of pass k the
// runtime's turn is 90 * (t - k) degrees, and past N passes 90, y down, so
// -90 (t - k) degrees here. Written and read back, the same.
TEST_F(DragonBonesTest, PlayTimesPlaysThatManyPassesThenHolds) {
    const struct {
        int playTimes;
        double time;
        double degrees;  // the runtime's, y down
    } rows[] = {{3, 0.25, 22.5}, {3, 1.25, 22.5}, {3, 2.5, 45.0}, {3, 3.5, 90.0}, {3, 10.0, 90.0},
                {1, 0.5, 45.0},  {1, 1.25, 90.0}, {0, 3.5, 45.0}, {2, 1.5, 45.0}, {2, 2.5, 90.0}};
    for (const auto& row : rows) {
        SetUp();
        skeleton["armature"][0]["animation"] = {
            {{"name", "wave"},
             {"duration", 24},
             {"playTimes", row.playTimes},
             {"bone",
              {{{"name", "arm"},
                {"rotateFrame",
                 {{{"duration", 24}, {"tweenEasing", 0}, {"rotate", 0}},
                  {{"duration", 0}, {"rotate", 90}}}}}}}}};
        const RigLoad load = Open();
        ASSERT_TRUE(load.rig) << load.error;
        EXPECT_TRUE(load.warnings.empty()) << row.playTimes;
        const std::string text = RigToJson(*load.rig);
        const RigLoad back = ParseRig(text, "written", folder.string());
        ASSERT_TRUE(back.rig) << back.error;
        EXPECT_EQ(RigToJson(*back.rig), text);
        for (const Rig* rig : {&*load.rig, &*back.rig}) {
            CSkeleton posed(rig->bones, rig->bind);
            ASSERT_TRUE(posed.Init());
            CAnimationPlayer player;
            player.Reset(rig->bones, rig->clips, rig->ik.size(), PartsAtRest(*rig),
                         rig->vertices.size());
            player.Play(0, 0.0, posed, false);
            player.Advance(row.time);
            player.ApplyTo(posed);
            EXPECT_NEAR(posed.Angle(1) - rig->bones[1].angle, -row.degrees * kDegree, 1e-6)
                << "playTimes " << row.playTimes << " at " << row.time;
        }
        TearDown();
    }
}

// A key on frame k lies at k / frameRate seconds, and is reached at that
// time exactly, as the runtime reaches it on that frame. The key's time is
// a float; 36 / 25 = 1.44 rounds up to 1.44000006, while the 1.44 of
// --time and of a time written 1.44 is a double a little below it, so a
// key compared as doubles showed frame 35 at 1.44. Each frame k here holds
// the root at x = k and shows display k mod 2, held to the next frame: at
// k / frameRate the runtime, on frame k, shows x = k and display k mod 2.
// The same through the rig file written, at k / frameRate and at the time
// the file writes for each key.
TEST_F(DragonBonesTest, AKeyOnAFrameIsReachedAtItsTimeAtEveryRate) {
    json& armature = skeleton["armature"][0];
    armature["bone"] = {{{"name", "root"}}};
    armature["slot"] = {{{"name", "face"}, {"parent", "root"}}};
    armature["skin"] = {
        {{"name", ""},
         {"slot", {{{"name", "face"}, {"display", {{{"name", "sleeve"}}, {{"name", "glove"}}}}}}}}};
    struct Played {
        float x;
        std::int32_t shown;  // the display shown, 0 or 1; -1 for another answer
    };
    const auto play = [](const Rig& rig) {
        return [&rig, pose = std::make_shared<CSkeleton>(rig.bones, rig.bind),
                player = std::make_shared<CAnimationPlayer>()](double time) {
            if (player->Clips().empty()) {
                EXPECT_TRUE(pose->Init());
                player->Reset(rig.bones, rig.clips, rig.ik.size(), PartsAtRest(rig),
                              rig.vertices.size());
                player->Play(0, 0.0, *pose, false);
                player->Pause();
            }
            player->Seek(time);
            player->ApplyTo(*pose);
            const auto& images = player->Parts().images;
            const std::int32_t shown = images[0] >= 0 && images[1] < 0   ? 0
                                       : images[0] < 0 && images[1] >= 0 ? 1
                                                                         : -1;
            return Played{pose->Bones()[0].world.m02, shown};
        };
    };
    for (const int rate : {24, 25, 30, 60}) {
        const int frames = 3 * rate;
        json moves = json::array();
        json shows = json::array();
        for (int k = 0; k < frames; ++k) {
            moves.push_back({{"duration", 1}, {"x", k}});
            shows.push_back({{"duration", 1}, {"value", k % 2}});
        }
        skeleton["frameRate"] = rate;
        armature["animation"] = {{{"name", "count"},
                                  {"duration", frames},
                                  {"bone", {{{"name", "root"}, {"translateFrame", moves}}}},
                                  {"slot", {{{"name", "face"}, {"displayFrame", shows}}}}}};
        const RigLoad load = Open();
        ASSERT_TRUE(load.rig) << load.error;
        const std::string text = RigToJson(*load.rig);
        const RigLoad back = ParseRig(text, "written", folder.string());
        ASSERT_TRUE(back.rig) << back.error;
        EXPECT_EQ(RigToJson(*back.rig), text) << rate;
        const json written = json::parse(text);
        const json& keys = written["animations"][0]["bones"]["root"]["translate"];
        ASSERT_EQ(keys.size(), static_cast<std::size_t>(frames)) << rate;
        const auto imported = play(*load.rig);
        const auto read = play(*back.rig);
        int missed = 0;
        std::ostringstream first;
        for (int k = 0; k < frames; ++k) {
            const double time = k / static_cast<double>(rate);
            const double writtenTime = keys[static_cast<std::size_t>(k)]["time"].get<double>();
            for (const auto& [what, at] :
                 {std::pair{"imported", imported(time)}, std::pair{"read back", read(time)},
                  std::pair{"at the time written", read(writtenTime)}}) {
                if (at.x == static_cast<float>(k) && at.shown == k % 2) continue;
                if (missed++ == 0) {
                    first << "first frame " << k << ", " << what << ": x " << at.x << ", display "
                          << at.shown;
                }
            }
        }
        EXPECT_EQ(missed, 0) << rate << " fps, of " << 3 * frames << " reached: " << first.str();
    }
}

// A curve of n cubics, 6n - 2 numbers (two controls, then an anchor, and
// so on), is played as the runtime plays it. The runtime samples a frame of
// D frames at (i + 1)/(D + 2), i = 0..D, from the cubic whose end anchor's x
// first reaches the time, and plays those samples joined by straight lines;
// it takes the first and the last cubic from (0, 0) to (1, 1), not to or from
// their anchors, so the curve jumps there. A frame's x runs 0 to 100 and its
// alpha multiplier 0 to 80 (alpha 0 to 204) along the curve; at frame k the
// runtime's progress is what the table gives.
TEST_F(DragonBonesTest, ACurveOfSeveralCubicsIsPlayedAsTheRuntimeSamplesIt) {
    const double third = 1.0 / 3.0;
    const struct {
        const char* what;
        json curve;
        int frames;
        std::vector<double> progress;  // at frames 1 to frames - 1
        bool warned;
    } cases[] = {
        // Controls (1/3, 0), (2/3, 0) from (0, 0) to (1, 1) are y = t^3; (1/3,
        // 1), (2/3, 1) are y = 1 - (1 - t)^3, taken past the anchor's x 0.5
        // (its y is unused). Samples at 1/6 .. 5/6: 1/216, 1/27, 1/8, 26/27,
        // 215/216; frame 1 is halfway between the first two, 9/432, frame 3
        // between the last two, 423/432.
        {"two cubics",
         {third, 0, 2 * third, 0, 0.5, 0.5, third, 1, 2 * third, 1},
         4,
         {9.0 / 432, 0.125, 423.0 / 432},
         false},
        // Anchors (0.25, 0.5) and (0.75, 0.5): the first and last cubics are
        // y = t, the middle one flat at 0.5. Samples at j/12: j/12 for j up
        // to 3 (0.25 is not past the anchor), 0.5 for 4 to 9, j/12 for 10
        // and 11; frame k lies at 1.2 k samples: 0.1, 0.2, 0.25 + 0.6 x 0.25,
        // 0.5 four times, 0.5 + 0.6 (10/12 - 0.5), 10/12 + 0.8/12.
        {"three cubics",
         {third, third, 2 * third, 2 * third, 0.25, 0.5, 5.0 / 12, 0.5, 7.0 / 12, 0.5, 0.75, 0.5,
          third, third, 2 * third, 2 * third},
         10,
         {0.1, 0.2, 0.4, 0.5, 0.5, 0.5, 0.5, 0.7, 0.9},
         false},
        // 7 is no count of cubics: the runtime reads past the list's end.
        {"seven numbers", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, 4, {0.25, 0.5, 0.75}, true},
    };
    for (const auto& c : cases) {
        const json frames = {{{"duration", c.frames}, {"curve", c.curve}}, {{"duration", 0}}};
        json moves = frames;
        moves[0]["x"] = 0;
        moves[1]["x"] = 100;
        json turns = frames;
        turns[1]["rotate"] = 100;
        json colours = frames;
        colours[0]["value"] = {{"aM", 0}};
        colours[1]["value"] = {{"aM", 80}};
        json deforms = frames;
        deforms[1]["vertices"] = {100, 0, 0, 50};
        skeleton["armature"][0]["animation"] = {
            {{"name", "ease"},
             {"duration", c.frames},
             {"bone", {{{"name", "hand"}, {"translateFrame", moves}, {"rotateFrame", turns}}}},
             {"slot", {{{"name", "glove"}, {"colorFrame", colours}}}},
             {"ffd", {{{"name", "patch"}, {"slot", "patch"}, {"frame", deforms}}}}}};
        const RigLoad load = Open();
        ASSERT_TRUE(load.rig) << c.what << ": " << load.error;
        const Rig& rig = *load.rig;
        if (c.warned) {
            ASSERT_EQ(load.warnings.size(), 4u) << c.what;
            for (const std::string& warning : load.warnings) {
                EXPECT_NE(warning.find("curve: a curve of 7 numbers is not 6n - 2"),
                          std::string::npos)
                    << warning;
            }
        } else {
            EXPECT_TRUE(load.warnings.empty()) << c.what << ": " << load.warnings.front();
        }
        const Clip& clip = rig.clips.at(0);
        ASSERT_EQ(clip.timelines.size(), 2u);
        ASSERT_EQ(clip.timelines[0].channel, Channel::Rotate);
        ASSERT_EQ(clip.timelines[1].channel, Channel::Translate);
        // The deform's offsets at its last frame, the most it moves.
        const auto farthest = [](const PartsPose& pose) {
            double most = 0.0;
            for (const Point2D& o : pose.offsets) {
                most = std::max({most, std::abs(double{o.x}), std::abs(double{o.y})});
            }
            return most;
        };
        const PartTimeline* deform = nullptr;
        for (const PartTimeline& t : clip.parts) {
            if (t.channel == PartChannel::Deform) deform = &t;
        }
        ASSERT_NE(deform, nullptr);
        double full = 0.0;
        for (const Point2D& o : deform->offsets) {
            full = std::max({full, std::abs(double{o.x}), std::abs(double{o.y})});
        }
        ASSERT_GT(full, 10.0);
        std::size_t glove = 0;
        while (glove < rig.parts.size() && rig.parts[glove].name != "glove") ++glove;
        ASSERT_LT(glove, rig.parts.size());
        for (std::size_t k = 1; k < static_cast<std::size_t>(c.frames); ++k) {
            const double time = static_cast<double>(k) / 24.0;
            const double p = c.progress[k - 1];
            float x = 0.0f;
            float y = 0.0f;
            SampleTimeline(clip.timelines[1], time, x, y);
            // The runtime's samples are within 2e-4 of these.
            EXPECT_NEAR(x, 100.0 * p, 0.05) << c.what << ", frame " << k;
            // 100 degrees clockwise, in radians counter-clockwise.
            float turn = 0.0f;
            SampleTimeline(clip.timelines[0], time, turn, y);
            EXPECT_NEAR(turn, -100.0 * p * std::numbers::pi / 180.0, 1e-3)
                << c.what << ", frame " << k;
            EXPECT_NEAR(farthest(PlayAt(rig, time).parts), full * p, 1e-3 * full)
                << c.what << ", frame " << k;
            // Each sample's tint a whole level, so within one of the
            // runtime's alpha.
            const std::uint32_t tint = PlayAt(rig, time).parts.tints[glove];
            EXPECT_EQ(tint & 0xFFFFFFu, 0xFFFFFFu) << c.what << ", frame " << k;
            EXPECT_NEAR(static_cast<double>(tint >> 24), 204.0 * p, 1.0)
                << c.what << ", frame " << k;
        }
    }
}

// A curve of one cubic, four numbers, is no smooth curve to the runtime
// either: it samples it as it samples several (the cubic from (0, 0) to
// (1, 1), at (i + 1)/(D + 2), i = 0..D, joined by straight lines), and so
// does the import. Controls (1/3, 0), (2/3, 0) are x = u, y = t^3, and
// (1/3, 1), (2/3, 1) are y = 1 - (1 - t)^3. Over 4 frames the samples lie at
// 1/6 .. 5/6 and frame k at 1.5 k of them: for t^3, 1/216 and 8/216 halved
// is 9/432, then 27/216 = 1/8, then 64/216 and 125/216 halved, 189/432
// (the exact cubic: 1/64, 1/8, 27/64); for 1 - (1 - t)^3, 243/432, 7/8,
// 423/432 (exact: 37/64, 7/8, 63/64). Over 5 frames the samples of t^3
// lie at j/7 (j^3/343) and frame k at 1.4 k: 3.8/343, 23.2/343, 76.2/343,
// 179.6/343. The runtime's own samples, in ten-thousandths cut toward 0,
// are within 2e-4 of these (0.0208, 0.1249, 0.43745; 0.56245, 0.8749,
// 0.9791; 0.01106, 0.06754, 0.22216, 0.52352). A frame's x runs 0 to 100
// and its alpha multiplier 0 to 80 (alpha 0 to 204).
TEST_F(DragonBonesTest, ACurveOfOneCubicIsPlayedAsTheRuntimeSamplesIt) {
    const double third = 1.0 / 3.0;
    const struct {
        const char* what;
        json curve;
        int frames;
        std::vector<double> progress;  // at frames 1 to frames - 1
    } cases[] = {
        {"t^3 over 4 frames", {third, 0, 2 * third, 0}, 4, {9.0 / 432, 0.125, 189.0 / 432}},
        {"1 - (1 - t)^3 over 4 frames",
         {third, 1, 2 * third, 1},
         4,
         {243.0 / 432, 0.875, 423.0 / 432}},
        {"t^3 over 5 frames",
         {third, 0, 2 * third, 0},
         5,
         {3.8 / 343, 23.2 / 343, 76.2 / 343, 179.6 / 343}},
    };
    for (const auto& c : cases) {
        json moves = {{{"duration", c.frames}, {"curve", c.curve}, {"x", 0}},
                      {{"duration", 0}, {"x", 100}}};
        json colours = {{{"duration", c.frames}, {"curve", c.curve}, {"value", {{"aM", 0}}}},
                        {{"duration", 0}, {"value", {{"aM", 80}}}}};
        skeleton["armature"][0]["animation"] = {
            {{"name", "ease"},
             {"duration", c.frames},
             {"bone", {{{"name", "hand"}, {"translateFrame", moves}}}},
             {"slot", {{{"name", "glove"}, {"colorFrame", colours}}}}}};
        const RigLoad load = Open();
        ASSERT_TRUE(load.rig) << c.what << ": " << load.error;
        EXPECT_TRUE(load.warnings.empty()) << c.what << ": " << load.warnings.front();
        const Rig& rig = *load.rig;
        const Clip& clip = rig.clips.at(0);
        ASSERT_EQ(clip.timelines.size(), 1u);
        ASSERT_EQ(clip.timelines[0].channel, Channel::Translate);
        std::size_t glove = 0;
        while (glove < rig.parts.size() && rig.parts[glove].name != "glove") ++glove;
        ASSERT_LT(glove, rig.parts.size());
        for (std::size_t k = 1; k < static_cast<std::size_t>(c.frames); ++k) {
            const double time = static_cast<double>(k) / 24.0;
            const double p = c.progress[k - 1];
            float x = 0.0f;
            float y = 0.0f;
            SampleTimeline(clip.timelines[0], time, x, y);
            EXPECT_NEAR(x, 100.0 * p, 0.05) << c.what << ", frame " << k;
            const std::uint32_t tint = PlayAt(rig, time).parts.tints[glove];
            EXPECT_NEAR(static_cast<double>(tint >> 24), 204.0 * p, 1.0)
                << c.what << ", frame " << k;
        }
    }
}

// DragonBones solves a constraint in the world: it turns each of its bones
// whole about its joint, keeping the skew and scales its pose gives it. Here
// a bone's angle turns inside its parent's frame, which is the same where
// that frame is only turned and evenly scaled. Under one skewed or scaled
// unevenly, the chain's parent's own for its child or any above the chain,
// the two part: with an upper arm of 100 scaled 1.3 by 0.7 (keyed), the
// runtime's forearm keeps its posed shape while here it changes as it turns,
// 7 to 16 px apart at its vertices; the same scale on the root above the
// chain moves the elbow 8 px. A scale of the chain's last bone's own, or an
// even one, is turned whole either way (the two agree to 1e-4 px). So the
// import says so, once a constraint, naming the first such bone.
TEST_F(DragonBonesTest, AConstraintUnderAFrameSkewedOrScaledUnevenlyWarns) {
    const auto keyed = [](const char* bone, double x, double y) {
        return json{{{"name", "pose"},
                     {"duration", 2},
                     {"bone",
                      {{{"name", bone},
                        {"scaleFrame",
                         {{{"duration", 2}, {"tweenEasing", 0}},
                          {{"duration", 0}, {"x", x}, {"y", y}}}}}}}}};
    };
    const struct {
        const char* what;
        int chain;
        std::function<void(json&)> change;
        const char* named;  // the bone the warning names, or none
    } rows[] = {
        {"nothing uneven", 1, [](json&) {}, nullptr},
        {"the chain's parent scaled unevenly at rest", 1,
         [](json& a) { a["bone"][1]["transform"]["scX"] = 1.5; }, "\"arm\""},
        {"the chain's parent keyed unevenly", 1,
         [&](json& a) { a["animation"] = keyed("arm", 1.3, 0.7); }, "\"arm\""},
        {"the root above the chain keyed unevenly", 1,
         [&](json& a) { a["animation"] = keyed("root", 1.3, 0.7); }, "\"root\""},
        {"the root above the chain skewed", 1,
         [](json& a) { a["bone"][0]["transform"]["skX"] = 40; }, "\"root\""},
        {"the chain's last bone keyed unevenly", 1,
         [&](json& a) { a["animation"] = keyed("hand", 1.3, 0.7); }, nullptr},
        {"the chain's parent keyed evenly", 1,
         [&](json& a) { a["animation"] = keyed("arm", 1.3, 1.3); }, nullptr},
        {"a bone aimed alone under a parent keyed unevenly", 0,
         [&](json& a) { a["animation"] = keyed("arm", 1.3, 0.7); }, "\"arm\""},
        {"a bone aimed alone, its own scale uneven", 0,
         [&](json& a) { a["animation"] = keyed("hand", 1.3, 0.7); }, nullptr},
    };
    const json original = skeleton;
    for (const auto& row : rows) {
        skeleton = original;
        json& armature = skeleton["armature"][0];
        armature["bone"].push_back(
            {{"name", "goal"}, {"parent", "root"}, {"transform", {{"x", 4}, {"y", 6}}}});
        armature["ik"] = {
            {{"name", "reach"}, {"bone", "hand"}, {"target", "goal"}, {"chain", row.chain}}};
        row.change(armature);
        const RigLoad load = Open();
        ASSERT_TRUE(load.rig) << row.what << ": " << load.error;
        ASSERT_EQ(load.rig->ik.size(), 1u) << row.what;
        ASSERT_EQ(load.rig->ik[0].count, row.chain == 1 ? 2 : 1) << row.what;
        std::vector<std::string> uneven;
        for (const std::string& w : load.warnings) {
            if (w.find("skewed or scaled unevenly") != std::string::npos) uneven.push_back(w);
        }
        if (row.named == nullptr) {
            EXPECT_TRUE(uneven.empty()) << row.what << ": " << uneven.front();
            continue;
        }
        ASSERT_EQ(uneven.size(), 1u) << row.what;
        EXPECT_NE(uneven[0].find("armature[0].ik[0]: the bone " + std::string(row.named)),
                  std::string::npos)
            << row.what << ": " << uneven[0];
    }
}

// A tweenEasing e in (1, 2] is the runtime's sine ease in and out, of the
// strength s = e - 1: E(t) = t + s ((1 - cos(pi t)) / 2 - t). It is no
// cubic, so the frame is played in as many Bezier pieces as keep within
// 1e-5 of the move of E everywhere; the one cubic nearest it was up to
// 0.00287 s off (0.29 of this move of 100 at s = 1). A quadratic ease, e in
// [-1, 1], is E(t) = t + e (t - t^2), a cubic: one exact Bezier, one key.
// The runtime keeps the strength in whole hundredths cut toward 0 (a 16-bit
// integer of 100 e, less 100 for the sine ease, in floats): 1.337 is s =
// 0.33, 0.333 is 0.33, and 1.001 is s = 0, straight. The runtime's x a
// quarter of the way through the frame, 100 E(0.25), is worked out in each
// row: (1 - cos(pi / 4)) / 2 = 0.1464466, so at s = 1 it is 14.64466.
TEST_F(DragonBonesTest, ASineEaseIsPlayedInPiecesWithinATinyShareOfItsMove) {
    const struct {
        double e;
        double strength;  // the runtime's s, or its quadratic's
        double quarter;   // the runtime's x at a quarter of the frame
        bool pieces;      // whether it is more than one Bezier
    } rows[] = {
        {2.0, 1.0, 14.64466, true},     // 25 + 100 (0.1464466 - 0.25)
        {1.75, 0.75, 17.23350, true},   // 25 - 75 x 0.1035534
        {1.5, 0.5, 19.82233, true},     // 25 - 50 x 0.1035534
        {1.337, 0.33, 21.58274, true},  // 25 - 33 x 0.1035534
        {1.25, 0.25, 22.41117, true},   // 25 - 25 x 0.1035534
        {1.1, 0.1, 23.96447, true},     // 25 - 10 x 0.1035534
        {1.001, 0.0, 25.0, false},      // no hundredth: straight
        {1.0, 1.0, 43.75, false},       // 25 + 100 (0.25 - 0.0625)
        {0.5, 0.5, 34.375, false},      // 25 + 50 x 0.1875
        {0.333, 0.33, 31.1875, false},  // 25 + 33 x 0.1875
        {-0.5, -0.5, 15.625, false},    // 25 - 50 x 0.1875
        {-1.0, -1.0, 6.25, false},      // 100 t^2
    };
    json& armature = skeleton["armature"][0];
    for (const auto& row : rows) {
        for (const int frames : {1, 10}) {
            armature["animation"] = {{{"name", "ease"},
                                      {"duration", frames},
                                      {"bone",
                                       {{{"name", "root"},
                                         {"translateFrame",
                                          {{{"duration", frames}, {"tweenEasing", row.e}, {"x", 0}},
                                           {{"duration", 0}, {"x", 100}}}}}}}}};
            const RigLoad load = Open();
            ASSERT_TRUE(load.rig) << load.error;
            const std::string text = RigToJson(*load.rig);
            const RigLoad back = ParseRig(text, "written", folder.string());
            ASSERT_TRUE(back.rig) << back.error;
            EXPECT_EQ(RigToJson(*back.rig), text);
            const Timeline& move = back.rig->clips[0].timelines[0];
            EXPECT_EQ(move.keys.size() > 2, row.pieces) << row.e << ": " << move.keys.size();
            const double seconds = frames / 24.0;
            const auto at = [&](double t) {
                float x;
                float y;
                SampleTimeline(move, seconds * t, x, y);
                return static_cast<double>(x);
            };
            EXPECT_NEAR(at(0.25), row.quarter, 1e-3) << row.e;
            const double s = row.strength;
            double most = 0.0;
            for (int i = 0; i <= 10000; ++i) {
                const double t = i / 10000.0;
                const double ease = row.e > 1.0
                                        ? t + s * ((1.0 - std::cos(std::numbers::pi * t)) / 2.0 - t)
                                        : t + s * (t - t * t);
                most = std::max(most, std::fabs(at(t) - 100.0 * ease));
            }
            EXPECT_LT(most, 1e-5 * 100.0) << row.e << " over " << frames << " frames, in "
                                          << move.keys.size() - 1 << " pieces";
        }
    }
}

// the root (turned 30 degrees), from the second number on; weighted, in the
// slot's pose. Each deformed vertex is where DragonBones puts it, computed
// here from the transforms; written and read back, the same bits.
TEST_F(DragonBonesTest, ADeformMovesAMeshsVerticesWhereTheExportDoes) {
    for (const bool weighted : {false, true}) {
        SetUp();
        json& armature = skeleton["armature"][0];
        json& display = armature["skin"][0]["slot"][0]["display"][0];
        if (weighted) {
            display["slotPose"] = {1, 0, 0, 1, 10, 20};
            const double c30 = std::cos(30 * kDegree);
            const double s30 = std::sin(30 * kDegree);
            display["bonePose"] = {0, c30, s30, -s30, c30, 10, 20};
            display["weights"] = {1, 0, 1.0, 1, 0, 1.0, 1, 0, 1.0};
        }
        armature["animation"] = {
            {{"name", "ripple"},
             {"duration", 24},
             {"ffd",
              {{{"name", "patch"},
                {"slot", "patch"},
                {"frame",
                 {{{"duration", 12}, {"tweenEasing", 0}},
                  {{"duration", 12}, {"offset", 2}, {"vertices", {1, 2, -3}}}}}}}}}};
        const RigLoad load = Open();
        ASSERT_TRUE(load.rig) << load.error;
        const Rig& rig = *load.rig;
        const MeshPart& patch = rig.parts[2];
        const P mesh[3] = {{0, 0}, {4, 0}, {0, 4}};
        const P moved[3] = {{0, 0}, {5, 2}, {-3, 4}};  // from the second number on
        // The vertices y down: on the root, or in the slot's pose (the
        // armature's frame, moved by (10, 20)).
        const auto place = [&](P v) {
            return weighted ? P{v.x + 10, v.y + 20} : Turned({10, 20}, 30, v);
        };
        for (const auto& [time, fraction] :
             {std::pair{0.0, 0.0}, {0.25, 0.5}, {0.5, 1.0}, {0.9, 1.0}}) {
            const Played played = PlayAt(rig, time);
            for (std::size_t k = 0; k < 3; ++k) {
                const P v = {mesh[k].x + (moved[k].x - mesh[k].x) * fraction,
                             mesh[k].y + (moved[k].y - mesh[k].y) * fraction};
                const P expected = place(v);
                EXPECT_NEAR(played.skinned[patch.firstVertex + k].x, expected.x, 1e-4)
                    << weighted << " " << time << " " << k;
                EXPECT_NEAR(played.skinned[patch.firstVertex + k].y, -expected.y, 1e-4)
                    << weighted << " " << time << " " << k;
            }
        }
        const std::string text = RigToJson(rig);
        const RigLoad back = ParseRig(text, "written", folder.string());
        ASSERT_TRUE(back.rig) << back.error;
        EXPECT_EQ(RigToJson(*back.rig), text);
        const Played a = PlayAt(rig, 0.8);
        const Played b = PlayAt(*back.rig, 0.8);
        for (std::size_t i = 0; i < a.skinned.size(); ++i) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(a.skinned[i].x)),
                      std::bit_cast<std::uint32_t>(static_cast<float>(b.skinned[i].x)));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(a.skinned[i].y)),
                      std::bit_cast<std::uint32_t>(static_cast<float>(b.skinned[i].y)));
        }
    }
}

// A y-down affine map as DragonBones keeps one: x' = a x + c y + tx,
// y' = b x + d y + ty.
struct Db {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
Db operator*(const Db& m, const Db& n) {
    return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,          m.a * n.c + m.c * n.d,
            m.b * n.c + m.d * n.d, m.a * n.tx + m.c * n.ty + m.tx, m.b * n.tx + m.d * n.ty + m.ty};
}
Db Inverted(const Db& m) {
    const double det = m.a * m.d - m.b * m.c;
    const Db i = {m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
    return {i.a, i.b, i.c, i.d, -(i.a * m.tx + i.c * m.ty), -(i.b * m.tx + i.d * m.ty)};
}
P operator*(const Db& m, P p) {
    return {m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty};
}
// A bone's local frame: moved, turned `degrees`, scaled.
Db Frame(double x, double y, double degrees, double scale = 1) {
    const double c = std::cos(degrees * kDegree), s = std::sin(degrees * kDegree);
    return {scale * c, scale * s, -scale * s, scale * c, x, y};
}

// A weighted mesh bound at bone poses (bonePose) other than the bones'
// rest: DragonBones keeps each vertex in each of its bones' frames as bound,
// P_k^-1 S v, and draws it at sum w_k G_k P_k^-1 S (v + offset), G_k the
// bone's frame now. The runtime's numbers are worked out here from the
// hero's transforms: root T(10, 20) R(30), arm root T(5, 0) R(90), hand arm
// T(3, 1) S(2); the slot's pose S = T(10, 20). Where every bone of a vertex
// was bound moved by the same D (P_k = D W_k), W_k P_k^-1 = D^-1 for every
// k, so the import binds exactly: D = T(7, -3) R(90) S(2) takes the vertex
// (4, 0), at (14, 20), to D^-1 (14, 20) = (11.5, -3.5) on every bone, 23.6
// units off from where the rest frames put it (what the import gave before).
// Where bones were bound moved differently, their shares of a vertex lie
// apart; the vertex is then bound at their weighted mean, where the runtime
// draws it at rest, and the largest distance apart is said.
TEST_F(DragonBonesTest, AWeightedMeshIsBoundAtItsBonesPosesAsTheExportBindsIt) {
    const Db root = Frame(10, 20, 30);
    const Db arm = root * Frame(5, 0, 90);
    const Db hand = arm * Frame(3, 1, 0, 2);
    const Db rest[3] = {root, arm, hand};
    const Db moved = Frame(7, -3, 90, 2);
    struct Case {
        const char* what;
        Db poses[3];                                             // bonePose of each bone
        json weights;                                            // the export's
        std::vector<std::vector<std::pair<int, double>>> bones;  // the same, per vertex
        double apart;  // the warning's distance; 0 for none
    };
    const std::vector<std::vector<std::pair<int, double>>> three = {
        {{0, 1.0}}, {{0, 0.5}, {1, 0.3}, {2, 0.2}}, {{1, 0.25}, {2, 0.75}}};
    const json threeWeights = {1, 0, 1.0, 3, 0, 0.5, 1, 0.3, 2, 0.2, 2, 1, 0.25, 2, 0.75};
    const Case cases[] = {
        {"one bone, bound moved, turned and scaled",
         {moved * root, arm, hand},
         json{1, 0, 1.0, 1, 0, 1.0, 1, 0, 1.0},
         {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}},
         0},
        {"three bones, all bound moved alike",
         {moved * root, moved * arm, moved * hand},
         threeWeights,
         three,
         0},
        // The arm and the hand bound where they rest, the root moved: the
        // middle vertex's shares lie D^-1 p - p apart from the others'.
        {"three bones, bound moved unlike", {moved * root, arm, hand}, threeWeights, three, -1},
    };
    const P mesh[3] = {{0, 0}, {4, 0}, {0, 4}};
    const P offsets[3] = {{0, 0}, {1, 2}, {-3, 0}};  // the deform's, from the second number on
    const auto slot = [](P v) { return P{v.x + 10, v.y + 20}; };
    for (const Case& c : cases) {
        SetUp();
        json& armature = skeleton["armature"][0];
        json& display = armature["skin"][0]["slot"][0]["display"][0];
        display["slotPose"] = {1, 0, 0, 1, 10, 20};
        display["bonePose"] = json::array();
        for (int k = 0; k < 3; ++k) {
            const Db& m = c.poses[k];
            display["bonePose"].push_back(k);
            for (const double x : {m.a, m.b, m.c, m.d, m.tx, m.ty})
                display["bonePose"].push_back(x);
        }
        display["weights"] = c.weights;
        armature["animation"] = {
            {{"name", "ripple"},
             {"duration", 24},
             {"ffd",
              {{{"name", "patch"},
                {"slot", "patch"},
                {"frame",
                 {{{"duration", 12}, {"tweenEasing", 0}},
                  {{"duration", 12}, {"offset", 2}, {"vertices", {1, 2, -3}}}}}}}}}};
        const RigLoad load = Open();
        ASSERT_TRUE(load.rig) << c.what << ": " << load.error;
        const Rig& rig = *load.rig;
        const MeshPart& patch = rig.parts[2];
        // The runtime: sum w_k G_k P_k^-1 S v, with the arm turned `turn`
        // degrees (y down) from its rest.
        const auto runtime = [&](std::size_t v, double turn, P offset) {
            const Db bones[3] = {root, root * Frame(5, 0, 90 + turn),
                                 root * Frame(5, 0, 90 + turn) * Frame(3, 1, 0, 2)};
            const P s = slot({mesh[v].x + offset.x, mesh[v].y + offset.y});
            P sum = {0, 0};
            for (const auto& [bone, weight] : c.bones[v]) {
                const P at = bones[bone] * (Inverted(c.poses[bone]) * s);
                sum = {sum.x + weight * at.x, sum.y + weight * at.y};
            }
            return sum;
        };
        const std::vector<P> atRest = Skinned(rig);
        const std::vector<P> posed = Skinned(rig, 1, 0.3f);
        const Played deformed = PlayAt(rig, 0.5);
        double apart = 0;  // the largest distance of a bone's share from the rest position
        for (std::size_t v = 0; v < 3; ++v) {
            const P r = runtime(v, 0, {0, 0});
            for (const auto& [bone, weight] : c.bones[v]) {
                const P share = rest[bone] * (Inverted(c.poses[bone]) * slot(mesh[v]));
                apart = std::max(apart, std::hypot(share.x - r.x, share.y - r.y));
            }
            const P& got = atRest[patch.firstVertex + v];
            EXPECT_NEAR(got.x, r.x, 1e-4) << c.what << " " << v;
            EXPECT_NEAR(got.y, -r.y, 1e-4) << c.what << " " << v;
            const P d = runtime(v, 0, offsets[v]);
            const P& played = deformed.skinned[patch.firstVertex + v];
            EXPECT_NEAR(played.x, d.x, 1e-4) << c.what << " deformed " << v;
            EXPECT_NEAR(played.y, -d.y, 1e-4) << c.what << " deformed " << v;
            if (c.apart == 0) {
                // Our turn of 0.3 radians counter-clockwise is DragonBones'
                // -0.3 radians, y down.
                const P t = runtime(v, -0.3 / kDegree, {0, 0});
                const P& turned = posed[patch.firstVertex + v];
                EXPECT_NEAR(turned.x, t.x, 1e-4) << c.what << " posed " << v;
                EXPECT_NEAR(turned.y, -t.y, 1e-4) << c.what << " posed " << v;
            }
        }
        if (c.apart == 0) {
            EXPECT_EQ(load.warnings, std::vector<std::string>{}) << c.what;
            continue;
        }
        // The middle vertex's shares: (11.5, -3.5) on the root, (14, 20) on
        // the others, so 11.8 from their mean at half and half.
        EXPECT_NEAR(apart, std::hypot(2.5, 23.5) / 2, 1e-9);
        const std::string file = (folder / "hero_ske.json").string();
        const std::string head = file +
                                 ": armature[0].skin[0].slot[0].display[0].bonePose: the bones' "
                                 "poses at binding put their shares of vertex 1 up to ";
        const std::string tail =
            " apart: bound where DragonBones draws it at rest, it strays up to that far (scaled "
            "by the bones) as a pose moves those bones apart";
        ASSERT_EQ(load.warnings.size(), 1u) << c.what;
        const std::string& said = load.warnings[0];
        ASSERT_EQ(said.substr(0, head.size()), head);
        ASSERT_GT(said.size(), head.size() + tail.size());
        EXPECT_EQ(said.substr(said.size() - tail.size()), tail);
        EXPECT_NEAR(std::stod(said.substr(head.size())), apart, 1e-3);
    }
}

// Every bad input is one line naming the file and the JSON path.
TEST_F(DragonBonesTest, BadInputIsOneLineNamingTheFileAndThePath) {
    struct Case {
        const char* what;
        std::function<void(json& skeleton, json& atlas)> edit;
        DragonBonesOptions options;
        std::string error;  // after "FOLDER/"
    };
    const Case cases[] = {
        {"an unsupported version",
         [](json& s, json&) { s["version"] = "4.5"; },
         {},
         "hero_ske.json: version: the string \"4.5\" is not a version this reads (5.0 to 5.5)"},
        {"no version",
         [](json& s, json&) { s.erase("version"); },
         {},
         "hero_ske.json: version: missing"},
        {"no armatures",
         [](json& s, json&) { s["armature"] = json::array(); },
         {},
         "hero_ske.json: armature: no armatures"},
        {"a wrong armature name",
         [](json&, json&) {},
         {"villain", ""},
         "hero_ske.json: armature: no armature \"villain\" (there are \"hero\")"},
        {"a parent that does not exist",
         [](json& s, json&) { s["armature"][0]["bone"][1]["parent"] = "nobody"; },
         {},
         "hero_ske.json: armature[0].bone[1].parent: the string \"nobody\" is not the name of "
         "an earlier bone"},
        {"a negative length",
         [](json& s, json&) { s["armature"][0]["bone"][1]["length"] = -5; },
         {},
         "hero_ske.json: armature[0].bone[1].length: a bone's length is 0 or more"},
        {"a length past a float",
         [](json& s, json&) { s["armature"][0]["bone"][1]["length"] = 1e39; },
         {},
         "hero_ske.json: armature[0].bone[1].length: 1e+39 is not a finite single-precision "
         "number"},
        {"a parent that comes later",
         [](json& s, json&) { s["armature"][0]["bone"][1]["parent"] = "hand"; },
         {},
         "hero_ske.json: armature[0].bone[1].parent: the string \"hand\" is not the name of an "
         "earlier bone"},
        {"a slot on a missing bone",
         [](json& s, json&) { s["armature"][0]["slot"][0]["parent"] = "leg"; },
         {},
         "hero_ske.json: armature[0].slot[0].parent: the string \"leg\" is not the name of a "
         "bone"},
        {"a skin's slot that does not exist",
         [](json& s, json&) { s["armature"][0]["skin"][0]["slot"][0]["name"] = "cape"; },
         {},
         "hero_ske.json: armature[0].skin[0].slot[0].name: the string \"cape\" is not the name "
         "of a slot"},
        {"a display naming a missing sub-texture",
         [](json& s, json&) {
             s["armature"][0]["skin"][0]["slot"][1]["display"][0]["name"] = "boot";
         },
         {},
         "hero_ske.json: armature[0].skin[0].slot[1].display[0].name: the string \"boot\" is not "
         "a sub-texture of the atlas FOLDER/hero_tex.json"},
        {"a mesh whose triangle names a missing vertex",
         [](json& s, json&) {
             s["armature"][0]["skin"][0]["slot"][0]["display"][0]["triangles"] = {0, 1, 3};
         },
         {},
         "hero_ske.json: armature[0].skin[0].slot[0].display[0].triangles[2]: 3 is not a vertex "
         "of the mesh (it has 3)"},
        {"a sub-texture outside its picture",
         [](json&, json& a) { a["SubTexture"][0]["x"] = 60; },
         {},
         "hero_tex.json: SubTexture[0]: 8 x 4 pixels at 60, 0 reach outside the picture "
         "hero_tex.png (64 x 32 pixels)"},
        {"an atlas picture that is not there",
         [](json&, json& a) { a["imagePath"] = "missing.png"; },
         {},
         "hero_tex.json: imagePath: missing.png: cannot open it: No such file or directory"},
        {"an atlas picture outside the folder",
         [](json&, json& a) { a["imagePath"] = "../x.png"; },
         {},
         "hero_tex.json: imagePath: ../x.png: a path that leaves the rig file's folder (\"..\"); "
         "an image is found inside it"},
        {"frames that do not add up to the animation",
         [](json& s, json&) {
             s["armature"][0]["animation"] = {
                 {{"name", "wave"},
                  {"duration", 30},
                  {"bone",
                   {{{"name", "arm"},
                     {"rotateFrame", {{{"duration", 10}, {"rotate", 5}}, {{"duration", 14}}}}}}}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].bone[0].rotateFrame: the frames last 24 frames, "
         "not the animation's 30"},
        {"a constraint whose target moves with its chain",
         [](json& s, json&) {
             s["armature"][0]["ik"] = {{{"name", "reach"}, {"bone", "arm"}, {"target", "hand"}}};
         },
         {},
         "hero_ske.json: armature[0].ik[0].target: \"hand\" moves with the bones it is the target "
         "of"},
        {"a timeline of a missing bone",
         [](json& s, json&) {
             s["armature"][0]["animation"] = {
                 {{"name", "wave"},
                  {"bone", {{{"name", "tail"}, {"rotateFrame", json::array()}}}}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].bone[0].name: the string \"tail\" is not the "
         "name of a bone"},
        {"weights that name a missing bone",
         [](json& s, json&) {
             s["armature"][0]["skin"][0]["slot"][0]["display"][0]["weights"] = {1,   0, 1.0, 1,  7,
                                                                                1.0, 1, 0,   1.0};
         },
         {},
         "hero_ske.json: armature[0].skin[0].slot[0].display[0].weights[4]: 7 is not a bone "
         "(there are 3)"},
        {"weights that end early",
         [](json& s, json&) {
             s["armature"][0]["skin"][0]["slot"][0]["display"][0]["weights"] = {1, 0, 1.0};
         },
         {},
         "hero_ske.json: armature[0].skin[0].slot[0].display[0].weights: ends before every "
         "vertex has its bones"},
        {"a bone's pose that flattens the plane",
         [](json& s, json&) {
             json& d = s["armature"][0]["skin"][0]["slot"][0]["display"][0];
             d["weights"] = {1, 0, 1.0, 1, 0, 1.0, 1, 1, 1.0};
             d["bonePose"] = {0, 1, 0, 0, 1, 0, 0, 1, 1, 2, 2, 4, 0, 0};
         },
         {},
         "hero_ske.json: armature[0].skin[0].slot[0].display[0].bonePose[7]: the pose of \"arm\" "
         "flattens the plane (a d - b c is 0)"},
        {"a bone's pose that puts a vertex beyond a float",
         [](json& s, json&) {
             json& d = s["armature"][0]["skin"][0]["slot"][0]["display"][0];
             d["weights"] = {1, 0, 1.0, 1, 0, 1.0, 1, 0, 1.0};
             d["bonePose"] = {0, 1e-38, 0, 0, 1e-38, 0, 0};
         },
         {},
         "hero_ske.json: armature[0].skin[0].slot[0].display[0].bonePose: the bones' poses put "
         "vertex 1 beyond a float's range (about 3.4e38)"},
        {"an easing out of range",
         [](json& s, json&) {
             s["armature"][0]["animation"] = {
                 {{"name", "wave"},
                  {"bone",
                   {{{"name", "arm"}, {"rotateFrame", {{{"duration", 1}, {"tweenEasing", 3}}}}}}}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].bone[0].rotateFrame[0].tweenEasing: 3 is not an "
         "easing from -1 to 2"},
        {"a slot timeline of a missing slot",
         [](json& s, json&) {
             s["armature"][0]["animation"] = {
                 {{"name", "wave"},
                  {"slot", {{{"name", "cape"}, {"displayFrame", {{{"value", 0}}}}}}}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].slot[0].name: the string \"cape\" is not the "
         "name of a slot"},
        {"a deform of a display the slot does not have",
         [](json& s, json&) {
             s["armature"][0]["animation"] = {
                 {{"name", "wave"},
                  {"ffd",
                   {{{"name", "cloth"}, {"slot", "patch"}, {"frame", {{{"duration", 1}}}}}}}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].ffd[0].name: the string \"cloth\" is not the "
         "name of a display of the slot \"patch\""},
        {"a deform past the mesh's vertices",
         [](json& s, json&) {
             s["armature"][0]["animation"] = {
                 {{"name", "wave"},
                  {"ffd",
                   {{{"name", "patch"},
                     {"slot", "patch"},
                     {"frame", {{{"duration", 1}, {"offset", 4}, {"vertices", {1, 2, 3}}}}}}}}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].ffd[0].frame[0].vertices: 3 numbers from 4 "
         "reach past the mesh's 6 (x and y of 3 vertices)"},
        {"a draw order naming a slot that is not there",
         [](json& s, json&) {
             s["armature"][0]["animation"] = {
                 {{"name", "wave"}, {"zOrder", {{"frame", {{{"zOrder", {3, -1}}}}}}}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].zOrder.frame[0].zOrder[0]: 3 is not a slot "
         "(there are 3)"},
        {"a draw order whose slots go backwards",
         [](json& s, json&) {
             s["armature"][0]["animation"] = {
                 {{"name", "wave"}, {"zOrder", {{"frame", {{{"zOrder", {1, 1, 0, 1}}}}}}}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].zOrder.frame[0].zOrder[2]: 0 does not come "
         "after the slot before it; slots are listed in their order"},
        {"a draw order moving two slots to one place",
         [](json& s, json&) {
             s["armature"][0]["animation"] = {
                 {{"name", "wave"}, {"zOrder", {{"frame", {{{"zOrder", {0, 2, 1, 1}}}}}}}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].zOrder.frame[0].zOrder[3]: moves slot 1 to 2, "
         "where another slot is moved already"},
        {"a display frame that is not a display",
         [](json& s, json&) {
             s["armature"][0]["animation"] = {
                 {{"name", "wave"},
                  {"slot", {{{"name", "patch"}, {"displayFrame", {{{"value", -2}}}}}}}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].slot[0].displayFrame[0].value: -2 is not -1 or "
         "a display"},
        {"an animation longer than a rig's clip may be",
         [](json& s, json&) {
             s["frameRate"] = 0.001;
             s["armature"][0]["animation"] = {{{"name", "wave"}, {"duration", 100}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].duration: 100 frames at 0.001 frames a second "
         "last more than a clip's 86400 seconds"},
        {"more animations than a rig may have",
         [](json& s, json&) {
             json& list = s["armature"][0]["animation"];
             for (int i = 0; i <= 1000; ++i) list.push_back({{"name", "clip" + std::to_string(i)}});
         },
         {},
         "hero_ske.json: armature[0].animation: 1001 animations, more than the limit of 1000"},
        {"more constraints than a rig may have",
         [](json& s, json&) {
             json& list = s["armature"][0]["ik"];
             for (int i = 0; i <= 1000; ++i) list.push_back({{"bone", "arm"}, {"target", "root"}});
         },
         {},
         "hero_ske.json: armature[0].ik: 1001 constraints, more than the limit of 1000"},
        {"a bone's rotation keyed twice in one animation",
         [](json& s, json&) {
             const json rotation = {{"name", "arm"}, {"rotateFrame", {{{"rotate", 5}}}}};
             s["armature"][0]["animation"] = {{{"name", "wave"}, {"bone", {rotation, rotation}}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].bone[1].rotateFrame: \"arm\"'s rotation is "
         "keyed already in this animation"},
        {"a slot's display keyed twice in one animation",
         [](json& s, json&) {
             const json shown = {{"name", "glove"}, {"displayFrame", {{{"value", 0}}}}};
             s["armature"][0]["animation"] = {{{"name", "wave"}, {"slot", {shown, shown}}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].slot[1].displayFrame: the display the slot "
         "\"glove\" shows is keyed already in this animation"},
        {"a slot's colour keyed twice in one animation",
         [](json& s, json&) {
             const json tint = {{"name", "glove"}, {"colorFrame", {{{"value", {{"rM", 5}}}}}}};
             s["armature"][0]["animation"] = {{{"name", "wave"}, {"slot", {tint, tint}}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].slot[1].colorFrame: the colour of the slot "
         "\"glove\" is keyed already in this animation"},
        {"a mesh deformed twice in one animation",
         [](json& s, json&) {
             const json deform = {
                 {"name", "patch"}, {"slot", "patch"}, {"frame", {json::object()}}};
             s["armature"][0]["animation"] = {{{"name", "wave"}, {"ffd", {deform, deform}}}};
         },
         {},
         "hero_ske.json: armature[0].animation[0].ffd[1]: the display \"patch\" of the slot "
         "\"patch\" is deformed already in this animation"},
        {"an atlas that is not there",
         [](json&, json&) {},
         {"", "nowhere_tex.json"},
         "nowhere_tex.json: cannot open it: No such file or directory"},
    };
    const std::string prefix = folder.string() + "/";
    for (const Case& c : cases) {
        SetUp();
        c.edit(skeleton, atlas);
        DragonBonesOptions options = c.options;
        if (!options.atlas.empty()) options.atlas = prefix + options.atlas;
        const RigLoad load = Open(options);
        std::string expected = prefix + c.error;
        for (std::size_t at; (at = expected.find("FOLDER/")) != std::string::npos;) {
            expected.replace(at, 7, prefix);
        }
        EXPECT_FALSE(load.rig) << c.what;
        EXPECT_EQ(load.error, expected) << c.what;
        EXPECT_TRUE(load.warnings.empty()) << c.what;
    }
}

// A field of the wrong type anywhere the importer reads is one line naming
// its path, never an escaped exception: each case puts one value into an
// export that uses every field (bones, slots, a skin of images and a
// weighted mesh, a constraint, clips with every timeline in both forms) and
// into its atlas.
TEST_F(DragonBonesTest, AFieldOfTheWrongTypeIsOneLineNamingItsPath) {
    json& a = skeleton["armature"][0];
    a["frameRate"] = 24;
    a["bone"][1]["inheritScale"] = true;
    a["slot"][1]["displayIndex"] = 0;
    json& sleeve = a["skin"][0]["slot"][1];
    sleeve["display"].push_back({{"name", "glove"},
                                 {"path", "glove"},
                                 {"type", "image"},
                                 {"pivot", {{"x", 0.5}, {"y", 0.5}}}});
    json& patch = a["skin"][0]["slot"][0]["display"][0];
    patch["weights"] = {1, 0, 1.0, 2, 0, 0.5, 1, 0.5, 1, 2, 1.0};
    patch["slotPose"] = {1, 0, 0, 1, 0, 0};
    patch["bonePose"] = {0, 1, 0, 0, 1, 10, 20};
    a["ik"] = {{{"name", "reach"},
                {"bone", "hand"},
                {"target", "root"},
                {"chain", 1},
                {"bendPositive", true},
                {"weight", 0.5}}};
    a["animation"] = {
        {{"name", "wave"},
         {"duration", 2},
         {"playTimes", 0},
         {"bone",
          {{{"name", "arm"},
            {"rotateFrame",
             {{{"duration", 1}, {"tweenEasing", 0}, {"rotate", 5}, {"clockwise", 1}},
              {{"duration", 1}, {"curve", {0.1, 0, 0.9, 1}}, {"rotate", 10}}}},
            {"translateFrame", {{{"duration", 2}, {"x", 1}, {"y", 2}}}},
            {"scaleFrame", {{{"duration", 2}, {"x", 1}, {"y", 1}}}}},
           {{"name", "hand"}, {"frame", {{{"duration", 2}, {"transform", {{"x", 1}}}}}}}}},
         {"slot",
          {{{"name", "sleeve"},
            {"displayFrame", {{{"duration", 2}, {"value", 1}}}},
            {"colorFrame", {{{"duration", 2}, {"value", {{"aM", 50}}}}}}}}},
         {"ffd",
          {{{"name", "patch"},
            {"slot", "patch"},
            {"skin", ""},
            {"frame", {{{"duration", 2}, {"offset", 0}, {"vertices", {1, 2}}}}}}}},
         {"zOrder", {{"frame", {{{"duration", 2}, {"zOrder", {0, 1}}}}}}}},
        {{"name", "older"},
         {"slot",
          {{{"name", "sleeve"}, {"frame", {{{"displayIndex", 0}, {"color", {{"rM", 10}}}}}}}}},
         {"ffd", {{{"name", "patch"}, {"frame", {{{"vertices", {1, 2}}}}}}}}}};
    {
        const RigLoad whole = Open();
        ASSERT_TRUE(whole.rig) << whole.error;
        ASSERT_EQ(whole.rig->clips.size(), 2u);
        ASSERT_EQ(whole.rig->ik.size(), 1u);
    }
    const json full = skeleton;
    const json fullAtlas = atlas;

    struct Case {
        bool inAtlas;
        const char* pointer;  // where the value goes
        json value;
        std::string error;  // after "FOLDER/hero_ske.json: " (or _tex)
    };
    const Case cases[] = {
        // Every display list of the skin, not only those up to the first
        // that has displays.
        {false, "/armature/0/skin/0/slot/1/display", 5,
         "armature[0].skin[0].slot[1].display: expected an array, found 5"},
        {false, "/armature/0/skin/0/slot/1/display", "sleeve",
         "armature[0].skin[0].slot[1].display: expected an array, found the string \"sleeve\""},
        {false, "/armature/0/skin/0/slot/2/display", true,
         "armature[0].skin[0].slot[2].display: expected an array, found true"},
        {false,
         "/armature/0/skin/0/slot/1/display",
         {{"name", "sleeve"}},
         "armature[0].skin[0].slot[1].display: expected an array, found an object"},
        {false, "/armature/0/skin/0/slot/1/display", json::object(),
         "armature[0].skin[0].slot[1].display: expected an array, found an object"},
        {false, "/armature/0/skin/0/slot/1/display", nullptr,
         "armature[0].skin[0].slot[1].display: expected an array, found null"},
        {false, "/armature/0/skin/0/slot/0/display", nullptr,
         "armature[0].skin[0].slot[0].display: expected an array, found null"},
        {false, "/armature/0/skin/0/slot/1/display/1", "glove",
         "armature[0].skin[0].slot[1].display[1]: expected an object, found the string "
         "\"glove\""},
        {false, "/armature/0/skin/0/slot/1/display/1/name", 3,
         "armature[0].skin[0].slot[1].display[1].name: expected a string, found 3"},
        {false, "/armature/0/skin/0/slot/1/display/1/path", 3,
         "armature[0].skin[0].slot[1].display[1].path: expected the name of a sub-texture, "
         "found 3"},
        {false, "/armature/0/skin/0/slot/1/display/1/type", 1,
         "armature[0].skin[0].slot[1].display[1].type: expected a display type, found 1"},
        {false, "/armature/0/skin/0/slot/1/display/1/pivot", 0,
         "armature[0].skin[0].slot[1].display[1].pivot: expected an object, found 0"},
        {false, "/armature/0/skin/0/slot/1/display/1/pivot/y", "0",
         "armature[0].skin[0].slot[1].display[1].pivot.y: expected a number, found the string "
         "\"0\""},
        {false, "/armature/0/skin/0/slot/1/display/0/transform", json::array(),
         "armature[0].skin[0].slot[1].display[0].transform: expected an object, found an array"},
        {false, "/armature/0/skin/0/slot/1/display/0/transform/x", false,
         "armature[0].skin[0].slot[1].display[0].transform.x: expected a number, found false"},
        // The skins and their slots.
        {false, "/armature/0/skin", 0, "armature[0].skin: expected an array, found 0"},
        {false, "/armature/0/skin/0", "default",
         "armature[0].skin[0]: expected an object, found the string \"default\""},
        {false, "/armature/0/skin/0/name", 7,
         "armature[0].skin[0].name: expected a string, found 7"},
        {false, "/armature/0/skin/0/slot", json::object(),
         "armature[0].skin[0].slot: expected an array, found an object"},
        {false, "/armature/0/skin/0/slot/2", 5,
         "armature[0].skin[0].slot[2]: expected an object, found 5"},
        {false, "/armature/0/skin/0/slot/2/name", json::array(),
         "armature[0].skin[0].slot[2].name: expected the name of a slot, found an array"},
        // A weighted mesh.
        {false, "/armature/0/skin/0/slot/0/display/0/vertices", json::object(),
         "armature[0].skin[0].slot[0].display[0].vertices: expected an array, found an object"},
        {false, "/armature/0/skin/0/slot/0/display/0/vertices/3", "0",
         "armature[0].skin[0].slot[0].display[0].vertices[3]: expected a number, found the "
         "string \"0\""},
        {false, "/armature/0/skin/0/slot/0/display/0/uvs", 1,
         "armature[0].skin[0].slot[0].display[0].uvs: expected an array, found 1"},
        {false, "/armature/0/skin/0/slot/0/display/0/uvs/5", nullptr,
         "armature[0].skin[0].slot[0].display[0].uvs[5]: expected a number, found null"},
        {false, "/armature/0/skin/0/slot/0/display/0/triangles", "0 1 2",
         "armature[0].skin[0].slot[0].display[0].triangles: expected an array, found the string "
         "\"0 1 2\""},
        {false, "/armature/0/skin/0/slot/0/display/0/triangles/1", 0.5,
         "armature[0].skin[0].slot[0].display[0].triangles[1]: expected an integer, a vertex of "
         "the mesh (it has 3), found 0.5"},
        {false, "/armature/0/skin/0/slot/0/display/0/weights", json::object(),
         "armature[0].skin[0].slot[0].display[0].weights: expected an array, found an object"},
        {false, "/armature/0/skin/0/slot/0/display/0/weights/3", "2",
         "armature[0].skin[0].slot[0].display[0].weights[3]: expected an integer, a count of "
         "bones, 1 or more, found the string \"2\""},
        {false, "/armature/0/skin/0/slot/0/display/0/weights/4", nullptr,
         "armature[0].skin[0].slot[0].display[0].weights[4]: expected an integer, a bone (there "
         "are 3), found null"},
        {false, "/armature/0/skin/0/slot/0/display/0/weights/5", "0.5",
         "armature[0].skin[0].slot[0].display[0].weights[5]: expected a number, found the string "
         "\"0.5\""},
        {false, "/armature/0/skin/0/slot/0/display/0/slotPose", 1,
         "armature[0].skin[0].slot[0].display[0].slotPose: expected an array, found 1"},
        {false, "/armature/0/skin/0/slot/0/display/0/slotPose/4", "0",
         "armature[0].skin[0].slot[0].display[0].slotPose[4]: expected a number, found the "
         "string \"0\""},
        {false, "/armature/0/skin/0/slot/0/display/0/bonePose", json::object(),
         "armature[0].skin[0].slot[0].display[0].bonePose: expected an array, found an object"},
        {false, "/armature/0/skin/0/slot/0/display/0/bonePose/0", "root",
         "armature[0].skin[0].slot[0].display[0].bonePose[0]: expected an integer, a bone (there "
         "are 3), found the string \"root\""},
        {false, "/armature/0/skin/0/slot/0/display/0/bonePose/6", true,
         "armature[0].skin[0].slot[0].display[0].bonePose[6]: expected a number, found true"},
        // The top level, the armature, its bones and slots.
        {false, "/version", 5.5, "version: expected a string, found 5.5"},
        {false, "/frameRate", "fast", "frameRate: expected a number, found the string \"fast\""},
        {false, "/armature", json::object(), "armature: expected an array, found an object"},
        {false, "/armature/0", 3, "armature[0]: expected an object, found 3"},
        {false, "/armature/0/name", true, "armature[0].name: expected a string, found true"},
        {false, "/armature/0/frameRate", json::array(),
         "armature[0].frameRate: expected a number, found an array"},
        {false, "/armature/0/bone", "root",
         "armature[0].bone: expected an array, found the string \"root\""},
        {false, "/armature/0/bone/1", json::array(),
         "armature[0].bone[1]: expected an object, found an array"},
        {false, "/armature/0/bone/1/name", 4,
         "armature[0].bone[1].name: expected a string, found 4"},
        {false, "/armature/0/bone/1/parent", 0,
         "armature[0].bone[1].parent: expected the name of an earlier bone, found 0"},
        {false, "/armature/0/bone/1/length", "40",
         "armature[0].bone[1].length: expected a number, found the string \"40\""},
        {false, "/armature/0/bone/1/transform", 1,
         "armature[0].bone[1].transform: expected an object, found 1"},
        {false, "/armature/0/bone/1/transform/skY", "90",
         "armature[0].bone[1].transform.skY: expected a number, found the string \"90\""},
        {false, "/armature/0/bone/1/inheritScale", "no",
         "armature[0].bone[1].inheritScale: expected true or false, found the string \"no\""},
        {false, "/armature/0/bone/1/inheritRotation", 0,
         "armature[0].bone[1].inheritRotation: expected true or false, found 0"},
        {false, "/armature/0/slot", json::object(),
         "armature[0].slot: expected an array, found an object"},
        {false, "/armature/0/slot/0", 1, "armature[0].slot[0]: expected an object, found 1"},
        {false, "/armature/0/slot/0/name", json::array(),
         "armature[0].slot[0].name: expected a string, found an array"},
        {false, "/armature/0/slot/0/parent", 1,
         "armature[0].slot[0].parent: expected the name of a bone, found 1"},
        {false, "/armature/0/slot/1/displayIndex", 0.5,
         "armature[0].slot[1].displayIndex: expected an integer, -1 or a display, found 0.5"},
        {false, "/armature/0/slot/1/blendMode", true,
         "armature[0].slot[1].blendMode: expected a blend mode's name or number, found true"},
        {false, "/armature/0/slot/1/color", "red",
         "armature[0].slot[1].color: expected an object, found the string \"red\""},
        {false, "/armature/0/slot/1/color/rM", "50",
         "armature[0].slot[1].color.rM: expected a number, found the string \"50\""},
        {false, "/armature/0/slot/1/color/gO", true,
         "armature[0].slot[1].color.gO: expected a number, found true"},
        // The constraint.
        {false, "/armature/0/ik", json::object(),
         "armature[0].ik: expected an array, found an object"},
        {false, "/armature/0/ik/0", 1, "armature[0].ik[0]: expected an object, found 1"},
        {false, "/armature/0/ik/0/name", 1, "armature[0].ik[0].name: expected a string, found 1"},
        {false, "/armature/0/ik/0/bone", 2,
         "armature[0].ik[0].bone: expected the name of a bone, found 2"},
        {false, "/armature/0/ik/0/target", nullptr,
         "armature[0].ik[0].target: expected the name of a bone, found null"},
        {false, "/armature/0/ik/0/chain", "1",
         "armature[0].ik[0].chain: expected an integer, a chain length, found the string \"1\""},
        {false, "/armature/0/ik/0/bendPositive", 1,
         "armature[0].ik[0].bendPositive: expected true or false, found 1"},
        {false, "/armature/0/ik/0/weight", "1",
         "armature[0].ik[0].weight: expected a number, found the string \"1\""},
        // The clips and every timeline.
        {false, "/armature/0/animation", json::object(),
         "armature[0].animation: expected an array, found an object"},
        {false, "/armature/0/animation/0", 1,
         "armature[0].animation[0]: expected an object, found 1"},
        {false, "/armature/0/animation/0/name", 1,
         "armature[0].animation[0].name: expected a string, found 1"},
        {false, "/armature/0/animation/0/duration", "2",
         "armature[0].animation[0].duration: expected an integer, a count of frames, 1 or more, "
         "found the string \"2\""},
        {false, "/armature/0/animation/0/playTimes", 0.5,
         "armature[0].animation[0].playTimes: expected an integer, a count of plays, found 0.5"},
        {false, "/armature/0/animation/0/bone", json::object(),
         "armature[0].animation[0].bone: expected an array, found an object"},
        {false, "/armature/0/animation/0/bone/0", 1,
         "armature[0].animation[0].bone[0]: expected an object, found 1"},
        {false, "/armature/0/animation/0/bone/0/name", 1,
         "armature[0].animation[0].bone[0].name: expected the name of a bone, found 1"},
        {false, "/armature/0/animation/0/bone/0/rotateFrame", json::object(),
         "armature[0].animation[0].bone[0].rotateFrame: expected an array, found an object"},
        {false, "/armature/0/animation/0/bone/0/rotateFrame/1", 1,
         "armature[0].animation[0].bone[0].rotateFrame[1]: expected an object, found 1"},
        {false, "/armature/0/animation/0/bone/0/rotateFrame/0/duration", "1",
         "armature[0].animation[0].bone[0].rotateFrame[0].duration: expected an integer, a count "
         "of frames, found the string \"1\""},
        {false, "/armature/0/animation/0/bone/0/rotateFrame/0/rotate", "5",
         "armature[0].animation[0].bone[0].rotateFrame[0].rotate: expected a number, found the "
         "string \"5\""},
        {false, "/armature/0/animation/0/bone/0/rotateFrame/0/clockwise", 1.5,
         "armature[0].animation[0].bone[0].rotateFrame[0].clockwise: expected an integer, a "
         "count of turns from -1000 to 1000, found 1.5"},
        {false, "/armature/0/animation/0/bone/0/rotateFrame/0/tweenEasing", "0",
         "armature[0].animation[0].bone[0].rotateFrame[0].tweenEasing: expected a number, found "
         "the string \"0\""},
        {false, "/armature/0/animation/0/bone/0/rotateFrame/1/curve", json::object(),
         "armature[0].animation[0].bone[0].rotateFrame[1].curve: expected an array, found an "
         "object"},
        {false, "/armature/0/animation/0/bone/0/rotateFrame/1/curve/1", "0",
         "armature[0].animation[0].bone[0].rotateFrame[1].curve[1]: expected a number, found the "
         "string \"0\""},
        {false, "/armature/0/animation/0/bone/0/translateFrame/0/x", true,
         "armature[0].animation[0].bone[0].translateFrame[0].x: expected a number, found true"},
        {false, "/armature/0/animation/0/bone/0/scaleFrame/0/y", "1",
         "armature[0].animation[0].bone[0].scaleFrame[0].y: expected a number, found the string "
         "\"1\""},
        {false, "/armature/0/animation/0/bone/1/frame/0/transform", 1,
         "armature[0].animation[0].bone[1].frame[0].transform: expected an object, found 1"},
        {false, "/armature/0/animation/0/slot", json::object(),
         "armature[0].animation[0].slot: expected an array, found an object"},
        {false, "/armature/0/animation/0/slot/0", 1,
         "armature[0].animation[0].slot[0]: expected an object, found 1"},
        {false, "/armature/0/animation/0/slot/0/name", 1,
         "armature[0].animation[0].slot[0].name: expected the name of a slot, found 1"},
        {false, "/armature/0/animation/0/slot/0/displayFrame", json::object(),
         "armature[0].animation[0].slot[0].displayFrame: expected an array, found an object"},
        {false, "/armature/0/animation/0/slot/0/displayFrame/0/value", "1",
         "armature[0].animation[0].slot[0].displayFrame[0].value: expected an integer, -1 or a "
         "display, found the string \"1\""},
        {false, "/armature/0/animation/0/slot/0/colorFrame/0/value", 1,
         "armature[0].animation[0].slot[0].colorFrame[0].value: expected an object, found 1"},
        {false, "/armature/0/animation/0/slot/0/colorFrame/0/value/aM", "50",
         "armature[0].animation[0].slot[0].colorFrame[0].value.aM: expected a number, found the "
         "string \"50\""},
        {false, "/armature/0/animation/1/slot/0/frame/0/displayIndex", "0",
         "armature[0].animation[1].slot[0].frame[0].displayIndex: expected an integer, -1 or a "
         "display, found the string \"0\""},
        {false, "/armature/0/animation/1/slot/0/frame/0/color", 3,
         "armature[0].animation[1].slot[0].frame[0].color: expected an object, found 3"},
        {false, "/armature/0/animation/0/ffd", json::object(),
         "armature[0].animation[0].ffd: expected an array, found an object"},
        {false, "/armature/0/animation/0/ffd/0", 1,
         "armature[0].animation[0].ffd[0]: expected an object, found 1"},
        {false, "/armature/0/animation/0/ffd/0/skin", 1,
         "armature[0].animation[0].ffd[0].skin: expected the name of a skin, found 1"},
        {false, "/armature/0/animation/0/ffd/0/slot", 1,
         "armature[0].animation[0].ffd[0].slot: expected the name of a slot, found 1"},
        {false, "/armature/0/animation/0/ffd/0/name", 1,
         "armature[0].animation[0].ffd[0].name: expected the name of one of the slot's displays, "
         "found 1"},
        {false, "/armature/0/animation/1/ffd/0/name", 1,
         "armature[0].animation[1].ffd[0].name: expected the name of a slot, found 1"},
        {false, "/armature/0/animation/0/ffd/0/frame", json::object(),
         "armature[0].animation[0].ffd[0].frame: expected an array, found an object"},
        {false, "/armature/0/animation/0/ffd/0/frame/0/offset", "0",
         "armature[0].animation[0].ffd[0].frame[0].offset: expected an integer, a place among "
         "the mesh's numbers, found the string \"0\""},
        {false, "/armature/0/animation/0/ffd/0/frame/0/vertices", json::object(),
         "armature[0].animation[0].ffd[0].frame[0].vertices: expected an array, found an object"},
        {false, "/armature/0/animation/0/ffd/0/frame/0/vertices/1", "2",
         "armature[0].animation[0].ffd[0].frame[0].vertices[1]: expected a number, found the "
         "string \"2\""},
        {false, "/armature/0/animation/0/zOrder", json::array(),
         "armature[0].animation[0].zOrder: expected an object, found an array"},
        {false, "/armature/0/animation/0/zOrder/frame", json::object(),
         "armature[0].animation[0].zOrder.frame: expected an array, found an object"},
        {false, "/armature/0/animation/0/zOrder/frame/0/zOrder", json::object(),
         "armature[0].animation[0].zOrder.frame[0].zOrder: expected an array, found an object"},
        {false, "/armature/0/animation/0/zOrder/frame/0/zOrder/0", "0",
         "armature[0].animation[0].zOrder.frame[0].zOrder[0]: expected an integer, a slot (there "
         "are 3), found the string \"0\""},
        {false, "/armature/0/animation/0/zOrder/frame/0/zOrder/1", 0.5,
         "armature[0].animation[0].zOrder.frame[0].zOrder[1]: expected an integer, a count of "
         "places, found 0.5"},
        // The atlas.
        {true, "", 5, "the top level: expected an object, found 5"},
        {true, "/imagePath", 1, "imagePath: expected the picture's file name, found 1"},
        {true, "/SubTexture", json::object(), "SubTexture: expected an array, found an object"},
        {true, "/SubTexture/1", 1, "SubTexture[1]: expected an object, found 1"},
        {true, "/SubTexture/1/name", 1, "SubTexture[1].name: expected a string, found 1"},
        {true, "/SubTexture/1/x", "10",
         "SubTexture[1].x: expected an integer, a column of the picture, found the string \"10\""},
        {true, "/SubTexture/1/height", 1.5,
         "SubTexture[1].height: expected an integer, 1 or more, found 1.5"},
        {true, "/SubTexture/1/rotated", "yes",
         "SubTexture[1].rotated: expected true or false, found the string \"yes\""},
        {true, "/SubTexture/1/frameX", "-3",
         "SubTexture[1].frameX: expected a number, found the string \"-3\""},
    };
    const std::string prefix = folder.string() + "/";
    for (const Case& c : cases) {
        skeleton = full;
        atlas = fullAtlas;
        (c.inAtlas ? atlas : skeleton)[json::json_pointer(c.pointer)] = c.value;
        const RigLoad load = Open();
        EXPECT_FALSE(load.rig) << c.pointer;
        EXPECT_EQ(load.error,
                  prefix + (c.inAtlas ? "hero_tex.json: " : "hero_ske.json: ") + c.error)
            << c.pointer;
        EXPECT_TRUE(load.warnings.empty()) << c.pointer;
    }
}

TEST_F(DragonBonesTest, AMalformedAtlasAndOptionsForARigFileAreRefused) {
    Write("hero_ske.json", skeleton.dump());
    Write("hero_tex.json", "{\"imagePath\": ");
    const RigLoad broken = OpenRig((folder / "hero_ske.json").string());
    EXPECT_FALSE(broken.rig);
    EXPECT_EQ(broken.error.rfind((folder / "hero_tex.json").string() + ":1:15: ", 0), 0u)
        << broken.error;

    const std::string rig = Write("plain.json", RigToJson(BuiltInRig()));
    EXPECT_TRUE(OpenRig(rig).rig);
    const RigLoad refused = OpenRig(rig, {"hero", ""});
    EXPECT_EQ(refused.error, rig +
                                 ": a rig file, not a DragonBones export, so it takes no "
                                 "--armature");
}

// An export whose numbers are each a float but whose poses multiply past
// one is refused, naming what overflows by the export's own names: the rig
// it would convert to could be neither drawn nor read back once written.
TEST_F(DragonBonesTest, PosesBeyondAFloatAreRefusedByName) {
    const json huge = {{"duration", 12}, {"x", 3e38}, {"y", 3e38}};
    const struct {
        const char* what;
        std::function<void(json&)> change;
        const char* error;
    } cases[] = {
        {"at rest",
         [](json& a) {
             a["bone"][0]["transform"]["scX"] = 3e38;
             a["bone"][1]["transform"]["scX"] = 3e38;
         },
         "the rest pose puts the bone arm beyond a float's range (about 3.4e38): its offsets "
         "and scales, multiplied down from the root, overflow"},
        {"in an animation",
         [&](json& a) {
             a["animation"] = {
                 {{"name", "grow"},
                  {"duration", 24},
                  {"bone",
                   {{{"name", "root"},
                     {"scaleFrame", {{{"duration", 12}}, huge, {{"duration", 0}}}}},
                    {{"name", "arm"},
                     {"scaleFrame", {{{"duration", 12}}, huge, {{"duration", 0}}}}}}}}};
         },
         "at 0.5 s the animation grow puts the bone arm beyond a float's range (about "
         "3.4e38): its frames, curves and scales overflow"},
    };
    const json plain = skeleton;
    for (const auto& c : cases) {
        skeleton = plain;
        c.change(skeleton["armature"][0]);
        const RigLoad load = Open();
        EXPECT_FALSE(load.rig) << c.what;
        EXPECT_EQ(load.error, (folder / "hero_ske.json").string() + ": " + c.error) << c.what;
        EXPECT_TRUE(load.inputs.empty()) << c.what;
    }
}

// Opening an export names every file it read, the export first, then its
// atlas and the atlas's picture, so that nothing is written over them; a
// rig file opened the same way names itself. A picture reached through a
// link that leads out of the atlas's folder is refused.
TEST_F(DragonBonesTest, OpeningNamesTheExportItsAtlasAndItsPicture) {
    const auto id = [](const fs::path& file) {
        struct stat info {};
        EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
        return FileId{info.st_dev, info.st_ino};
    };
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    const struct {
        RigInput role;
        const char* file;
    } expected[] = {{RigInput::DragonBonesExport, "hero_ske.json"},
                    {RigInput::Atlas, "hero_tex.json"},
                    {RigInput::Image, "hero_tex.png"}};
    ASSERT_EQ(load.inputs.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(load.inputs[i].role, expected[i].role) << expected[i].file;
        EXPECT_EQ(load.inputs[i].path, (folder / expected[i].file).string());
        EXPECT_EQ(load.inputs[i].id, id(folder / expected[i].file)) << expected[i].file;
    }
    const std::string rig = Write("plain.json", RigToJson(BuiltInRig()));
    const RigLoad plain = OpenRig(rig);
    ASSERT_EQ(plain.inputs.size(), 1u);
    EXPECT_EQ(plain.inputs[0].role, RigInput::RigFile);
    EXPECT_EQ(plain.inputs[0].id, id(rig));

    fs::create_directories(folder / "outside");
    fs::rename(folder / "hero_tex.png", folder / "outside/hero_tex.png");
    fs::create_symlink("outside/hero_tex.png", folder / "hero_tex.png");
    EXPECT_TRUE(Open().rig) << "a link that stays inside the folder is followed";
    fs::create_directories(folder / "inner");
    atlas["imagePath"] = "hero_tex.png";
    Write("inner/hero_tex.json", atlas.dump());
    fs::create_symlink("../outside/hero_tex.png", folder / "inner/hero_tex.png");
    const RigLoad refused = OpenRig(Write("hero_ske.json", skeleton.dump()),
                                    {"", (folder / "inner/hero_tex.json").string()});
    EXPECT_FALSE(refused.rig);
    EXPECT_EQ(refused.error, (folder / "inner/hero_tex.json").string() +
                                 ": imagePath: hero_tex.png: a symbolic link leads out of the rig "
                                 "file's folder; an image is found inside it");
    EXPECT_TRUE(refused.inputs.empty());
}

}  // namespace

namespace {

// A knight whose one bone, body, stands at (100, 50) turned 90 degrees,
// with a slot, weapon (alpha 50), showing the armature sword at (10, 0)
// of the body turned 90 more. The sword is a hilt at its origin and a
// blade 5 along it, and the blade's slot, steel (red 50), shows the 8 x 4
// sleeve. The sword's first animation is a pose, still; its default
// (defaultActions) is swing, 36 frames looping: the blade turns from 0 to
// 90 degrees straight over 18 frames and holds. The knight's idle lasts
// 48 frames and keys nothing of its own; draw hides the sword for 12
// frames, then shows it; attack's frame 12 plays swing in the weapon slot.
json KnightAndSword() {
    const json sword = {
        {"name", "sword"},
        {"defaultActions", {{{"gotoAndPlay", "swing"}}}},
        {"bone",
         {{{"name", "hilt"}}, {{"name", "blade"}, {"parent", "hilt"}, {"transform", {{"x", 5}}}}}},
        {"slot", {{{"name", "steel"}, {"parent", "blade"}, {"color", {{"rM", 50}}}}}},
        {"skin", {{{"slot", {{{"name", "steel"}, {"display", {{{"name", "sleeve"}}}}}}}}}},
        {"animation",
         {{{"name", "still"}, {"duration", 0}},
          {{"name", "swing"},
           {"duration", 36},
           {"playTimes", 0},
           {"bone",
            {{{"name", "blade"},
              {"rotateFrame",
               {{{"duration", 18}, {"tweenEasing", 0}, {"rotate", 0}},
                {{"duration", 18}, {"rotate", 90}}}}}}}}}}};
    const json knight = {
        {"name", "knight"},
        {"bone",
         {{{"name", "body"}, {"transform", {{"x", 100}, {"y", 50}, {"skX", 90}, {"skY", 90}}}}}},
        {"slot", {{{"name", "weapon"}, {"parent", "body"}, {"color", {{"aM", 50}}}}}},
        {"skin",
         {{{"slot",
            {{{"name", "weapon"},
              {"display",
               {{{"name", "sword"},
                 {"type", "armature"},
                 {"transform", {{"x", 10}, {"skX", 90}, {"skY", 90}}}}}}}}}}}},
        {"animation",
         {{{"name", "idle"}, {"duration", 48}, {"playTimes", 0}},
          {{"name", "draw"},
           {"duration", 48},
           {"slot",
            {{{"name", "weapon"},
              {"displayFrame", {{{"duration", 12}, {"value", -1}}, {{"duration", 36}}}}}}}},
          {{"name", "attack"},
           {"duration", 48},
           {"frame",
            {{{"duration", 12}},
             {{"duration", 36},
              {"actions", {{{"gotoAndPlay", "swing"}, {"slot", "weapon"}}}}}}}}}}};
    return {
        {"name", "knight"}, {"version", "5.5"}, {"frameRate", 24}, {"armature", {knight, sword}}};
}

}  // namespace

// The sword is drawn in the weapon slot's frame: the body's world frame
// times the display's transform. Its origin is at (100, 50) + 10 along 90
// degrees = (100, 60), facing 180 degrees; the blade 5 along that, at
// (95, 60), facing 180 plus its own turn r; the steel's corners (+-4, +-2)
// about it. Its clock is its own: swing runs on through the knight's idle,
// which lasts 2 s against its 1.5 s, so at 1.6 s it is 0.1 s (2.4 frames)
// into its second pass, r = 90 x 2.4 / 18 = 12. The two clocks meet again
// after 144 frames (3 passes of idle, 4 of swing), so idle lasts 6 s and
// every pass is the runtime's: at 2.2 s swing is 0.7 s in (16.8 frames, r =
// 84), at 4.6 s 0.1 s (12), at 5.9 s 1.4 s (90). Where draw shows it from
// 0.5 s, it starts there; attack's action starts it anew at 0.5 s: 0.25 s
// in at 0.25 s (6 frames, 30), 0.4 s at 0.4 s (48), 0.375 s at 0.875 s
// (45). Its tint is the weapon's alpha 50 (128) times the steel's red 50
// (128).
TEST_F(DragonBonesTest, AnArmatureDisplayIsDrawnInItsSlotPlayingOnItsOwnClock) {
    skeleton = KnightAndSword();
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    EXPECT_EQ(load.warnings, std::vector<std::string>{});
    const Rig& rig = *load.rig;
    EXPECT_EQ(rig.boneNames,
              (std::vector<std::string>{"body", "weapon", "weapon/hilt", "weapon/blade"}));
    ASSERT_EQ(rig.parts.size(), 1u);
    const MeshPart& steel = rig.parts[0];
    EXPECT_EQ(steel.name, "weapon/steel");
    EXPECT_EQ(steel.bone, 3);
    EXPECT_EQ(steel.tint, 0x8080FFFFu);
    EXPECT_FALSE(steel.hidden);
    ASSERT_EQ(rig.clips.size(), 3u);
    EXPECT_FLOAT_EQ(rig.clips[0].duration, 6.0f);
    EXPECT_TRUE(rig.clips[0].loop);
    EXPECT_FLOAT_EQ(rig.clips[1].duration, 2.0f);

    const struct {
        int clip;  // -1: at rest
        double time;
        double degrees;      // the blade's own turn r, y down
        std::int32_t image;  // the steel's: the atlas, or none
    } rows[] = {{-1, 0.0, 0.0, 0},  {0, 0.0, 0.0, 0},    {0, 0.375, 45.0, 0}, {0, 1.0, 90.0, 0},
                {0, 1.6, 12.0, 0},  {0, 1.875, 45.0, 0}, {1, 0.25, 0.0, -1},  {1, 0.875, 45.0, 0},
                {1, 1.6, 90.0, 0},  {0, 2.2, 84.0, 0},   {0, 4.6, 12.0, 0},   {0, 5.9, 90.0, 0},
                {2, 0.25, 30.0, 0}, {2, 0.4, 48.0, 0},   {2, 0.875, 45.0, 0}};
    const P corners[4] = {{-4, -2}, {4, -2}, {4, 2}, {-4, 2}};
    const std::string text = RigToJson(rig);
    const RigLoad back = ParseRig(text, "written", folder.string());
    ASSERT_TRUE(back.rig) << back.error;
    EXPECT_EQ(RigToJson(*back.rig), text);
    for (const Rig* r : {&rig, &*back.rig}) {
        for (const auto& row : rows) {
            const Played played =
                row.clip < 0 ? Played{Skinned(*r), {}} : PlayAt(*r, row.time, row.clip);
            for (int k = 0; k < 4; ++k) {
                const P expected = Turned({95, 60}, 180 + row.degrees, corners[k]);
                const P& got = played.skinned[steel.firstVertex + static_cast<std::size_t>(k)];
                EXPECT_NEAR(got.x, expected.x, 1e-3) << row.clip << " at " << row.time << ", " << k;
                EXPECT_NEAR(got.y, -expected.y, 1e-3)
                    << row.clip << " at " << row.time << ", " << k;
            }
            if (row.clip >= 0) {
                EXPECT_EQ(played.parts.images[0], row.image) << row.clip << " at " << row.time;
                EXPECT_EQ(played.parts.tints[0], 0x8080FFFFu) << row.clip << " at " << row.time;
            }
        }
    }
}

// An armature display naming no armature of the file, and an armature shown
// inside itself (at a depth of two), are refused by the display's path: the
// runtime builds a nested armature anew each time it is shown, without end.
TEST_F(DragonBonesTest, AnArmatureDisplayOfNoArmatureOrOfItselfIsRefused) {
    const struct {
        const char* what;
        std::function<void(json&)> edit;
        std::string error;  // after "FOLDER/hero_ske.json: "
    } cases[] = {
        {"a missing armature",
         [](json& s) { s["armature"][0]["skin"][0]["slot"][0]["display"][0]["name"] = "gun"; },
         "armature[0].skin[0].slot[0].display[0].name: the string \"gun\" is not the name of an "
         "armature (there are \"knight\", \"sword\")"},
        {"by its path",
         [](json& s) { s["armature"][0]["skin"][0]["slot"][0]["display"][0]["path"] = "gun"; },
         "armature[0].skin[0].slot[0].display[0].path: the string \"gun\" is not the name of an "
         "armature (there are \"knight\", \"sword\")"},
        {"itself",
         [](json& s) { s["armature"][0]["skin"][0]["slot"][0]["display"][0]["name"] = "knight"; },
         "armature[0].skin[0].slot[0].display[0].name: the string \"knight\" shows an armature "
         "inside itself (\"knight\" > \"knight\"): it would be drawn without end"},
        {"a cycle of two",
         [](json& s) {
             s["armature"][1]["skin"][0]["slot"][0]["display"].push_back(
                 {{"name", "knight"}, {"type", "armature"}});
         },
         "armature[1].skin[0].slot[0].display[1].name: the string \"knight\" shows an armature "
         "inside itself (\"knight\" > \"sword\" > \"knight\"): it would be drawn without end"},
    };
    for (const auto& c : cases) {
        skeleton = KnightAndSword();
        c.edit(skeleton);
        const RigLoad load = Open();
        EXPECT_FALSE(load.rig) << c.what;
        EXPECT_EQ(load.error, (folder / "hero_ske.json").string() + ": " + c.error) << c.what;
        EXPECT_TRUE(load.warnings.empty()) << c.what;
    }
}

// What a nested armature still leaves out is said: an action of the
// parent's frames that plays another of the parent's own animations (a
// clip here plays alone).
TEST_F(DragonBonesTest, WhatANestedArmatureLeavesOutIsSaid) {
    skeleton = KnightAndSword();
    skeleton["armature"][0]["animation"][0]["frame"] = {
        {{"duration", 48}, {"actions", {{{"gotoAndPlay", "draw"}}}}}};
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    const std::string file = (folder / "hero_ske.json").string();
    EXPECT_EQ(load.warnings,
              (std::vector<std::string>{file + ": armature[0].animation[0].frame: an action that "
                                               "plays the armature's animation \"draw\" is not "
                                               "imported"}));
}

// A child's draw order is played in its place in the parent's: the sword
// has a second slot, guard (the glove), and swing moves the steel one
// place on from its frame 18 to its end; the knight has a shield (the
// patch) after the weapon. So the parts, steel 0, guard 1, shield 2, are
// drawn 0 1 2 for swing's first 0.75 s and 1 0 2 for its next, on the
// sword's clock: at 1.0 s 1 0 2, at 1.6 s (0.1 s into swing's second
// pass) 0 1 2, at 2.3 s (0.8 s in) 1 0 2 again.
TEST_F(DragonBonesTest, AChildsDrawOrderIsPlayedInItsPlace) {
    skeleton = KnightAndSword();
    json& knight = skeleton["armature"][0];
    json& sword = skeleton["armature"][1];
    sword["slot"].push_back({{"name", "guard"}, {"parent", "hilt"}});
    sword["skin"][0]["slot"].push_back({{"name", "guard"}, {"display", {{{"name", "glove"}}}}});
    sword["animation"][1]["zOrder"] = {
        {"frame", {{{"duration", 18}}, {{"duration", 18}, {"zOrder", {0, 1}}}}}};
    knight["slot"].push_back({{"name", "shield"}, {"parent", "body"}});
    knight["skin"][0]["slot"].push_back({{"name", "shield"}, {"display", {{{"name", "patch"}}}}});
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    EXPECT_EQ(load.warnings, std::vector<std::string>{});
    const Rig& rig = *load.rig;
    ASSERT_EQ(rig.parts.size(), 3u);
    EXPECT_EQ(rig.parts[1].name, "weapon/guard");
    EXPECT_EQ(rig.parts[2].name, "shield");
    const struct {
        double time;
        std::vector<std::int32_t> order;
    } rows[] = {{0.25, {0, 1, 2}}, {1.0, {1, 0, 2}}, {1.6, {0, 1, 2}}, {2.3, {1, 0, 2}}};
    const std::string text = RigToJson(rig);
    const RigLoad back = ParseRig(text, "written", folder.string());
    ASSERT_TRUE(back.rig) << back.error;
    for (const Rig* r : {&rig, &*back.rig}) {
        for (const auto& row : rows) {
            EXPECT_EQ(PlayAt(*r, row.time).parts.order, row.order) << row.time;
        }
    }
}

// An armature in an armature is laid in level by level: the sword's blade
// has a second slot, jewel, showing the armature gem at (2, 0) of the
// blade; the gem's core, at its origin, carries the sleeve as shine and
// turns on its own clock, glint: 0 to 90 degrees straight over its 24
// frames, looping. So the gem's origin is 2 along the blade, at
// (95, 60) + 2 along 180 + r, facing 180 + r + g with g = 90 x (t mod 1);
// the sword's swing and the gem's glint meet after 72 frames, and that and
// the knight's idle after 144, so idle still lasts 6 s, every pass the
// runtime's: at 5.9 s r = 90 (swing 1.4 s in) and g = 81.
TEST_F(DragonBonesTest, AnArmatureInAnArmatureIsLaidInLevelByLevel) {
    skeleton = KnightAndSword();
    json& sword = skeleton["armature"][1];
    sword["slot"].push_back({{"name", "jewel"}, {"parent", "blade"}});
    sword["skin"][0]["slot"].push_back(
        {{"name", "jewel"},
         {"display", {{{"name", "gem"}, {"type", "armature"}, {"transform", {{"x", 2}}}}}}});
    skeleton["armature"].push_back(
        {{"name", "gem"},
         {"bone", {{{"name", "core"}}}},
         {"slot", {{{"name", "shine"}, {"parent", "core"}}}},
         {"skin", {{{"slot", {{{"name", "shine"}, {"display", {{{"name", "sleeve"}}}}}}}}}},
         {"animation",
          {{{"name", "glint"},
            {"duration", 24},
            {"playTimes", 0},
            {"bone",
             {{{"name", "core"},
               {"rotateFrame",
                {{{"duration", 24}, {"tweenEasing", 0}, {"rotate", 0}},
                 {{"duration", 0}, {"rotate", 90}}}}}}}}}}});
    const RigLoad load = Open();
    ASSERT_TRUE(load.rig) << load.error;
    EXPECT_EQ(load.warnings, std::vector<std::string>{});
    const Rig& rig = *load.rig;
    EXPECT_EQ(rig.boneNames,
              (std::vector<std::string>{"body", "weapon", "weapon/hilt", "weapon/blade",
                                        "weapon/jewel", "weapon/jewel/core"}));
    ASSERT_EQ(rig.parts.size(), 2u);
    EXPECT_EQ(rig.parts[1].name, "weapon/jewel/shine");
    EXPECT_EQ(rig.parts[1].tint, 0x80FFFFFFu);
    EXPECT_FLOAT_EQ(rig.clips[0].duration, 6.0f);
    const struct {
        double time;
        double r;  // the blade's turn
        double g;  // the core's
    } rows[] = {{0.0, 0.0, 0.0},   {0.375, 45.0, 33.75}, {1.6, 12.0, 54.0},
                {2.2, 84.0, 18.0}, {4.6, 12.0, 54.0},    {5.9, 90.0, 81.0}};
    const P corners[4] = {{-4, -2}, {4, -2}, {4, 2}, {-4, 2}};
    for (const auto& row : rows) {
        const Played played = PlayAt(rig, row.time);
        const P gem = Turned({95, 60}, 180 + row.r, {2, 0});
        for (int k = 0; k < 4; ++k) {
            const P expected = Turned(gem, 180 + row.r + row.g, corners[k]);
            const P& got = played.skinned[rig.parts[1].firstVertex + static_cast<std::size_t>(k)];
            EXPECT_NEAR(got.x, expected.x, 1e-3) << row.time << ", " << k;
            EXPECT_NEAR(got.y, -expected.y, 1e-3) << row.time << ", " << k;
        }
    }
}

// What the runtime reads or leaves out as the import does says nothing: a
// constraint of a chain of 2 (the runtime solves the bone and its parent
// for any chain above 0), a deform of an image (the runtime deforms only
// meshes and passes the timeline over) and a bounding box (which serves
// hit tests; the runtime draws nothing of it).
TEST_F(DragonBonesTest, WhatTheRuntimeReadsOrLeavesOutAlikeSaysNothing) {
    const struct {
        const char* what;
        std::function<void(json&)> edit;
        std::function<void(const Rig&)> check;
    } cases[] = {
        {"a chain of 2",
         [](json& a) {
             a["ik"] = {{{"name", "reach"}, {"bone", "hand"}, {"target", "root"}, {"chain", 2}}};
         },
         [](const Rig& rig) {
             ASSERT_EQ(rig.ik.size(), 1u);
             EXPECT_EQ(rig.ik[0].count, 2);
             EXPECT_EQ(rig.ik[0].bones[0], 1);
             EXPECT_EQ(rig.ik[0].bones[1], 2);
         }},
        {"a deform of an image",
         [](json& a) {
             a["animation"] = {{{"name", "ripple"},
                                {"duration", 24},
                                {"ffd",
                                 {{{"name", "sleeve"},
                                   {"slot", "sleeve"},
                                   {"frame", {{{"duration", 24}, {"vertices", {1, 1}}}}}}}}}};
         },
         [](const Rig& rig) {
             ASSERT_EQ(rig.clips.size(), 1u);
             EXPECT_TRUE(rig.clips[0].parts.empty());
         }},
        {"a bounding box",
         [](json& a) {
             a["slot"].push_back({{"name", "hit"}, {"parent", "root"}});
             a["skin"][0]["slot"].push_back({{"name", "hit"},
                                             {"display",
                                              {{{"name", "box"},
                                                {"type", "boundingBox"},
                                                {"vertices", {0, 0, 4, 0, 0, 4}}}}}});
         },
         [](const Rig& rig) { EXPECT_EQ(rig.parts.size(), 3u); }},
    };
    for (const auto& c : cases) {
        SetUp();
        c.edit(skeleton["armature"][0]);
        const RigLoad load = Open();
        ASSERT_TRUE(load.rig) << c.what << ": " << load.error;
        EXPECT_EQ(load.warnings, std::vector<std::string>{}) << c.what;
        c.check(*load.rig);
        TearDown();
    }
}

// The slot's colour, keyed, times the child's: the knight's flash takes the
// weapon's alpha from 0 straight to 100 over 12 frames; the steel's red is
// 50 (128), held or keyed by swing. The runtime's product at 0.25 s is
// alpha 0.5 and red 0.5 (127.5 of 255): here 128 each, within a level.
TEST_F(DragonBonesTest, AKeyedSlotColourTintsTheChildsParts) {
    for (const bool childKeys : {false, true}) {
        SetUp();
        skeleton = KnightAndSword();
        skeleton["armature"][0]["animation"].push_back(
            {{"name", "flash"},
             {"duration", 24},
             {"slot",
              {{{"name", "weapon"},
                {"colorFrame",
                 {{{"duration", 12}, {"tweenEasing", 0}, {"value", {{"aM", 0}}}},
                  {{"duration", 12}, {"value", json::object()}}}}}}}});
        if (childKeys) {
            skeleton["armature"][1]["animation"][1]["slot"] = {
                {{"name", "steel"}, {"colorFrame", {{{"duration", 36}, {"value", {{"rM", 50}}}}}}}};
        }
        const RigLoad load = Open();
        ASSERT_TRUE(load.rig) << load.error;
        const struct {
            double time;
            std::uint32_t tint;
        } rows[] = {{0.0, 0x0080FFFFu}, {0.25, 0x8080FFFFu}, {0.75, 0xFF80FFFFu}};
        for (const auto& row : rows) {
            EXPECT_EQ(PlayAt(*load.rig, row.time, 3).parts.tints[0], row.tint)
                << childKeys << " at " << row.time;
        }
        TearDown();
    }
}
