#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "skm/image/PngDecode.h"
#include "skm/rig/RigFile.h"
#include "tests/support/ScratchFolder.h"
#include "tests/viewer/edit/EditRigs.h"
#include "viewer/edit/Document.h"
#include "viewer/edit/EditScript.h"
#include "viewer/meshing/RigFromImage.h"

namespace skm {
namespace {

// Which of the squid's pictures a vertex lies on, by its place in the
// picture (384 x 512): the mantle (top left), the fin below it, or the
// tentacle down the right.
enum class Piece { Mantle, Fin, Tentacle };

Piece PieceAt(const TexCoord& uv) {
    if (uv.u * 384.0f > 256.0f) return Piece::Tentacle;
    return uv.v * 512.0f > 320.0f ? Piece::Fin : Piece::Mantle;
}

float WeightOf(const MeshVertex& v, std::int32_t bone) {
    float w = 0.0f;
    for (int i = 0; i < v.influenceCount; ++i) w += v.boneIndex[i] == bone ? v.weight[i] : 0.0f;
    return w;
}

class RigPictureTest : public ScratchFolderTest {
protected:
    RigPictureTest() : ScratchFolderTest("skm-rig-picture") {}
};

// The squid's picture rigged by the README's script on its real mesh: each
// vertex takes weight only from the bones of its own piece of the picture
// (the fin's vertices nothing from the tentacle beside it, the tentacle's
// nothing from the mantle's bone), and along the tentacle the weight passes
// from its upper bone to its lower.
TEST_F(RigPictureTest, TheSquidsWeightsFollowItsShape) {
    std::filesystem::copy_file(RepoPath("squid.png"), Path("squid.png"));
    const std::string script =
        std::string(SKM_SOURCE_DIR) + "/tests/viewer/edit/squid-picture.jsonl";
    std::string error;
    ASSERT_TRUE(RunEditScript(Path("squid-rig.json"), script, "", error)) << error;
    const RigLoad load = LoadRigFile(Path("squid-rig.json"));
    ASSERT_TRUE(load.rig) << load.error;
    const Rig& rig = *load.rig;
    ASSERT_EQ(rig.parts.size(), 1u);
    ASSERT_EQ(rig.bones.size(), 5u);
    const MeshPart& part = rig.parts[0];
    ASSERT_GT(part.uv.size(), 100u);

    const std::vector<std::int32_t> bonesOf[] = {{1}, {2}, {3, 4}};
    int counted[3] = {};
    int upper = 0;
    int lower = 0;
    for (std::size_t k = 0; k < part.uv.size(); ++k) {
        const MeshVertex& v = rig.vertices[part.firstVertex + k];
        const Piece piece = PieceAt(part.uv[k]);
        const auto& own = bonesOf[static_cast<int>(piece)];
        ++counted[static_cast<int>(piece)];
        float sum = 0.0f;
        for (int i = 0; i < v.influenceCount; ++i) {
            EXPECT_NE(std::find(own.begin(), own.end(), v.boneIndex[i]), own.end())
                << "vertex " << k << " at u " << part.uv[k].u << ", v " << part.uv[k].v << " takes "
                << v.weight[i] << " from bone " << v.boneIndex[i];
            sum += v.weight[i];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << "vertex " << k;
        if (piece == Piece::Tentacle && part.uv[k].v < 0.2f) {
            EXPECT_GT(WeightOf(v, 3), WeightOf(v, 4)) << "vertex " << k << " near the top";
            ++upper;
        }
        if (piece == Piece::Tentacle && part.uv[k].v > 0.8f) {
            EXPECT_GT(WeightOf(v, 4), WeightOf(v, 3)) << "vertex " << k << " near the tip";
            ++lower;
        }
    }
    for (const int n : counted) EXPECT_GT(n, 10);
    EXPECT_GT(upper, 5);
    EXPECT_GT(lower, 5);
}

// Two of the squid's tentacles side by side, joined across their tops by a
// bar: one mesh, so that heat could flow from one tentacle to the other
// through the bar. A vertex down one tentacle takes nothing from the other
// tentacle's bones, though it is nearer them across the gap than along the
// shape; the bar's vertices share the bar's bone with both.
TEST_F(RigPictureTest, ATentacleTakesNothingFromAnothersBones) {
    std::ifstream file(RepoPath("squid.png"), std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
    Image squid;
    std::string error;
    ASSERT_TRUE(DecodePng(bytes, squid, error)) << error;
    // The tentacle is the atlas's columns 256 to 319.
    Image picture;
    picture.width = 200;
    picture.height = 512;
    picture.pixels.assign(200u * 512u, 0u);
    const std::uint32_t flesh = squid.pixels[100u * 384u + 288u];
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 64; ++x) {
            const std::uint32_t pixel = squid.pixels[static_cast<std::size_t>(y * 384 + 256 + x)];
            picture.pixels[static_cast<std::size_t>(y * 200 + x)] = pixel;
            picture.pixels[static_cast<std::size_t>(y * 200 + 136 + x)] = pixel;
        }
        for (int x = 0; x < 200 && y < 60; ++x) {
            picture.pixels[static_cast<std::size_t>(y * 200 + x)] = flesh;
        }
    }
    Rig made;
    MeshFromImageOptions options;
    options.spacing = 16.0;
    ASSERT_TRUE(RigFromImage("two.png", picture, options, made, error)) << error;
    CEditDocument document(made, Path("two.json"));
    // World x = (pixel x - 100) / 100, y = (256 - pixel y) / 100.
    const float down = -1.5707964f;
    for (Operation op : {Operation{AddBone{0, "bar", -0.9f, 2.26f, 0.0f, 1.8f}},
                         Operation{AddBone{0, "left-1", -0.68f, 1.9f, down, 2.2f}},
                         Operation{AddBone{2, "left-2", 2.2f, 0.0f, 0.0f, 2.1f}},
                         Operation{AddBone{0, "right-1", 0.68f, 1.9f, down, 2.2f}},
                         Operation{AddBone{4, "right-2", 2.2f, 0.0f, 0.0f, 2.1f}},
                         Operation{AutoWeights{{}, {1, 2, 3, 4, 5}, WeightMethod::Heat}}}) {
        ASSERT_TRUE(document.Do(std::move(op), error)) << error;
    }
    const Rig& rig = document.GetRig();
    const MeshPart& part = rig.parts[0];
    int left = 0;
    int right = 0;
    int shared = 0;
    for (std::size_t k = 0; k < part.uv.size(); ++k) {
        const MeshVertex& v = rig.vertices[part.firstVertex + k];
        const float px = part.uv[k].u * 200.0f;
        const float py = part.uv[k].v * 512.0f;
        if (py < 40.0f && WeightOf(v, 1) > 0.0f &&
            (WeightOf(v, 2) > 0.0f || WeightOf(v, 4) > 0.0f)) {
            ++shared;
        }
        if (py < 100.0f) continue;
        const bool onLeft = px < 100.0f;
        (onLeft ? left : right)++;
        for (const std::int32_t other :
             onLeft ? std::vector<std::int32_t>{4, 5} : std::vector<std::int32_t>{2, 3}) {
            EXPECT_EQ(WeightOf(v, other), 0.0f)
                << (onLeft ? "left" : "right") << " vertex " << k << " at " << px << ", " << py
                << " takes from " << rig.boneNames[static_cast<std::size_t>(other)];
        }
        EXPECT_GT(WeightOf(v, onLeft ? 2 : 4) + WeightOf(v, onLeft ? 3 : 5), 0.5f)
            << "vertex " << k << " at " << px << ", " << py;
    }
    EXPECT_GT(left, 40);
    EXPECT_GT(right, 40);
    EXPECT_GT(shared, 0) << "the bar's vertices take nothing from the tentacles' bones";
}

}  // namespace
}  // namespace skm
