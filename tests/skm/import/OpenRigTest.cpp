#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "skm/import/OpenRig.h"
#include "skm/rig/RigFile.h"
#include "tests/support/FilePack.h"
#include "tests/support/SameRig.h"
#include "tests/support/ScratchFolder.h"

using namespace skm;

namespace {

using nlohmann::json;

const std::string kRigs = std::string(SKM_SOURCE_DIR) + "/rigs/";
const std::string kLamp = kRigs + "dragonbones/lamp_ske.json";
const std::string kLampAtlas = kRigs + "dragonbones/lamp_tex.json";
const std::string kLampPicture = kRigs + "dragonbones/lamp_tex.png";

// The lamp as a game's pack holds it: its atlas and picture by bare name.
Pack LampPack() {
    Pack pack;
    pack.files["lamp_tex.json"] = FileBytes(kLampAtlas);
    pack.files["lamp_tex.png"] = FileBytes(kLampPicture);
    return pack;
}

// Each shipped rig, and the DragonBones lamp, opened from memory under its
// path with its files out of a pack: the rig its files open, every field to
// the bit, with the same warnings; the pack asked for the files the rig
// names and nothing more, the lamp's atlas first and then its picture.
TEST(OpenRigTest, ARigFromMemoryIsTheRigItsFilesOpen) {
    for (const std::string name : {"builtin.json", "reach.json", "squid.json", "strip.json",
                                   "tree.json", "dragonbones/lamp_ske.json"}) {
        const std::string path = kRigs + name;
        const RigLoad file = OpenRig(path);
        ASSERT_TRUE(file.rig.has_value()) << file.error;
        Pack pack;
        std::vector<std::string> expected;
        for (std::size_t i = 1; i < file.inputs.size(); ++i) {
            pack.files[file.inputs[i].path] = FileBytes(file.inputs[i].path);
            expected.push_back(file.inputs[i].path);
        }
        const RigLoad memory = OpenRigText(FileText(path), path, pack.Source());
        ASSERT_TRUE(memory.rig.has_value()) << memory.error;
        EXPECT_EQ(RigDifference(*file.rig, *memory.rig), "") << name;
        EXPECT_EQ(memory.warnings, file.warnings) << name;
        EXPECT_EQ(pack.AskedPaths(), expected) << name;
        ASSERT_EQ(memory.inputs.size(), expected.size()) << name;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(memory.inputs[i].role, file.inputs[1 + i].role) << name;
            EXPECT_EQ(pack.asked[i].role, file.inputs[1 + i].role) << name;
        }
    }
    // What the lamp was read from, in order.
    const RigLoad lamp = OpenRig(kLamp);
    ASSERT_EQ(lamp.inputs.size(), 3u);
    EXPECT_EQ(lamp.inputs[1].role, RigInput::Atlas);
    EXPECT_EQ(lamp.inputs[2].role, RigInput::Image);
}

// Under a bare name, as a pack names it, the export's atlas is asked for
// beside it (NAME_tex.json) or by the name the options give, and its
// picture inside the atlas's folder; the rig is the one the files give, its
// image named by the pack's name.
TEST(OpenRigTest, AnExportUnderABareNameAsksForItsAtlasAndPictureByName) {
    const RigLoad file = OpenRig(kLamp);
    ASSERT_TRUE(file.rig.has_value()) << file.error;
    Rig expected = *file.rig;
    expected.images[0].path = "lamp_tex.png";

    Pack pack = LampPack();
    const RigLoad memory = OpenRigText(FileText(kLamp), "lamp_ske.json", pack.Source());
    ASSERT_TRUE(memory.rig.has_value()) << memory.error;
    EXPECT_EQ(RigDifference(expected, *memory.rig), "");
    EXPECT_EQ(pack.AskedPaths(), (std::vector<std::string>{"lamp_tex.json", "lamp_tex.png"}));
    EXPECT_EQ(pack.asked[0].role, RigInput::Atlas);
    EXPECT_EQ(pack.asked[1].role, RigInput::Image);
    EXPECT_EQ(pack.asked[1].folder, ".");
    EXPECT_EQ(pack.asked[1].file, "lamp_tex.png");

    // An atlas in a folder of the pack: its picture from that folder.
    Pack packed;
    packed.files["atlases/lamp.json"] = FileBytes(kLampAtlas);
    packed.files["atlases/lamp_tex.png"] = FileBytes(kLampPicture);
    const RigLoad named = OpenRigText(FileText(kLamp), "lamp_ske.json", packed.Source(),
                                      {.armature = "", .atlas = "atlases/lamp.json"});
    ASSERT_TRUE(named.rig.has_value()) << named.error;
    EXPECT_EQ(packed.AskedPaths(),
              (std::vector<std::string>{"atlases/lamp.json", "atlases/lamp_tex.png"}));
    EXPECT_EQ(packed.asked[1].folder, "atlases");
    EXPECT_EQ(packed.asked[1].file, "lamp_tex.png");
    expected.images[0].path = "atlases/lamp_tex.png";
    EXPECT_EQ(RigDifference(expected, *named.rig), "");
}

// A source that streams its files, as out of an archive, gives the export
// the rig its bytes give: the atlas read whole, the picture to its end.
TEST(OpenRigTest, AnExportsFilesMayBeStreamed) {
    Pack pack = LampPack();
    const RigLoad whole = OpenRigText(FileText(kLamp), "lamp_ske.json", pack.Source());
    ASSERT_TRUE(whole.rig.has_value()) << whole.error;
    std::vector<std::string> asked;
    const RigFileSource streamed = [&](const RigFileRequest& request) {
        asked.push_back(request.path);
        auto bytes = std::make_shared<std::vector<unsigned char>>(pack.files.at(request.path));
        RigFileData data;
        data.read = [bytes, at = std::size_t{0}](unsigned char* into, std::size_t size,
                                                 std::string&) mutable {
            const std::size_t n = std::min(size, bytes->size() - at);
            std::memcpy(into, bytes->data() + at, n);
            at += n;
            return n;
        };
        return data;
    };
    const RigLoad load = OpenRigText(FileText(kLamp), "lamp_ske.json", streamed);
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    EXPECT_EQ(RigDifference(*whole.rig, *load.rig), "");
    EXPECT_EQ(asked, (std::vector<std::string>{"lamp_tex.json", "lamp_tex.png"}));
}

class OpenRigFolderTest : public ScratchFolderTest {
protected:
    OpenRigFolderTest() : ScratchFolderTest("open-rig-test") {}
};

// A pack that lacks the atlas or the picture fails the load with the line
// the missing file gives, its reason in the file's place; and a picture's
// name leading out of the atlas's folder is refused before it is asked for.
TEST_F(OpenRigFolderTest, ASourcesFailureIsTheLineAMissingFileGives) {
    std::filesystem::copy_file(kLamp, Path("lamp_ske.json"));
    EXPECT_EQ(OpenRig(Path("lamp_ske.json")).error,
              Path("lamp_tex.json") + ": cannot open it: No such file or directory");
    std::filesystem::copy_file(kLampAtlas, Path("lamp_tex.json"));
    EXPECT_EQ(OpenRig(Path("lamp_ske.json")).error,
              Path("lamp_tex.json") +
                  ": imagePath: lamp_tex.png: cannot open it: No such file or directory");

    Pack pack = LampPack();
    pack.files.erase("lamp_tex.json");
    const RigLoad noAtlas = OpenRigText(FileText(kLamp), "lamp_ske.json", pack.Source());
    EXPECT_FALSE(noAtlas.rig.has_value());
    EXPECT_EQ(noAtlas.error, "lamp_tex.json: not in the pack");
    EXPECT_EQ(pack.AskedPaths(), (std::vector<std::string>{"lamp_tex.json"}));

    pack = LampPack();
    pack.files.erase("lamp_tex.png");
    const RigLoad noPicture = OpenRigText(FileText(kLamp), "lamp_ske.json", pack.Source());
    EXPECT_FALSE(noPicture.rig.has_value());
    EXPECT_EQ(noPicture.error, "lamp_tex.json: imagePath: lamp_tex.png: not in the pack");
    EXPECT_TRUE(noPicture.inputs.empty());

    for (const bool decode : {true, false}) {
        pack = LampPack();
        json atlas = json::parse(FileText(kLampAtlas));
        atlas["imagePath"] = "../lamp_tex.png";
        pack.files["lamp_tex.json"] = Bytes(atlas.dump());
        const RigLoad out = OpenRigText(FileText(kLamp), "lamp_ske.json", pack.Source(), {},
                                        {.decodeImages = decode});
        EXPECT_EQ(out.error,
                  "lamp_tex.json: imagePath: ../lamp_tex.png: a path that leaves the rig file's "
                  "folder (\"..\"); an image is found inside it");
        EXPECT_EQ(pack.AskedPaths(), (std::vector<std::string>{"lamp_tex.json"}));
    }
}

// Left undecoded, the export's picture is never asked for: the rig's image
// has the size its atlas states and no pixels, and the rest is the decoded
// rig's, bit for bit; a picture that would not decode loads so too, from
// memory and from the files.
TEST_F(OpenRigFolderTest, AnUndecodedExportReadsItsAtlasAndNoPicture) {
    const RigLoad decoded = OpenRig(kLamp);
    ASSERT_TRUE(decoded.rig.has_value()) << decoded.error;
    Pack pack = LampPack();
    pack.files["lamp_tex.png"] = {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'};
    EXPECT_EQ(OpenRigText(FileText(kLamp), "lamp_ske.json", pack.Source()).error,
              "lamp_tex.json: imagePath: lamp_tex.png: not a PNG file");
    pack.asked.clear();
    const RigLoad memory =
        OpenRigText(FileText(kLamp), "lamp_ske.json", pack.Source(), {}, {.decodeImages = false});
    ASSERT_TRUE(memory.rig.has_value()) << memory.error;
    EXPECT_EQ(pack.AskedPaths(), (std::vector<std::string>{"lamp_tex.json"}));
    Rig expected = *decoded.rig;
    expected.images[0].path = "lamp_tex.png";
    EXPECT_EQ(RigDifference(expected, *memory.rig, false), "");
    EXPECT_EQ(memory.warnings, decoded.warnings);
    const Image& image = memory.rig->images[0].image;
    EXPECT_EQ(image.width, 128);
    EXPECT_EQ(image.height, 64);
    EXPECT_TRUE(image.pixels.empty());
    ASSERT_EQ(memory.inputs.size(), 1u);
    EXPECT_EQ(memory.inputs[0].role, RigInput::Atlas);

    // From the files, with a corrupt picture beside them.
    std::filesystem::copy_file(kLamp, Path("lamp_ske.json"));
    std::filesystem::copy_file(kLampAtlas, Path("lamp_tex.json"));
    std::vector<unsigned char> cut = FileBytes(kLampPicture);
    cut.resize(cut.size() / 2);
    std::ofstream(Path("lamp_tex.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
    EXPECT_FALSE(OpenRig(Path("lamp_ske.json")).rig.has_value());
    const RigLoad file = OpenRig(Path("lamp_ske.json"), {}, {.decodeImages = false});
    ASSERT_TRUE(file.rig.has_value()) << file.error;
    expected.images[0].path = Path("lamp_tex.png");
    EXPECT_EQ(RigDifference(expected, *file.rig, false), "");
    EXPECT_EQ(file.rig->images[0].image.width, 128);
    ASSERT_EQ(file.inputs.size(), 2u) << "the export and its atlas, no picture";
}

// Undecoded, the atlas's stated size bounds its sub-textures as the
// picture's does; an atlas that states none (or no size a picture has)
// leaves the picture 0 by 0, its sub-textures kept inside the largest
// picture read.
TEST(OpenRigTest, AnUndecodedAtlasBoundsItsSubTexturesByTheSizeItStates) {
    const RigLoad decoded = OpenRig(kLamp);
    ASSERT_TRUE(decoded.rig.has_value()) << decoded.error;
    Rig expected = *decoded.rig;
    expected.images[0].path = "lamp_tex.png";
    const auto open = [](const std::function<void(json&)>& change) {
        Pack pack = LampPack();
        json atlas = json::parse(FileText(kLampAtlas));
        change(atlas);
        pack.files["lamp_tex.json"] = Bytes(atlas.dump());
        RigLoad load = OpenRigText(FileText(kLamp), "lamp_ske.json", pack.Source(), {},
                                   {.decodeImages = false});
        EXPECT_EQ(pack.asked.size(), 1u);
        return load;
    };
    const RigLoad outside = open([](json& a) { a["SubTexture"][0]["x"] = 100; });
    EXPECT_EQ(outside.error,
              "lamp_tex.json: SubTexture[0]: 48 x 12 pixels at 100, 0 reach outside the picture "
              "lamp_tex.png (128 x 64 pixels)");

    for (const auto& unstated : std::vector<std::function<void(json&)>>{
             [](json& a) { a.erase("width"); },
             [](json& a) { a["height"] = "64"; },
             [](json& a) { a["width"] = 5000; },
         }) {
        const RigLoad load = open(unstated);
        ASSERT_TRUE(load.rig.has_value()) << load.error;
        EXPECT_EQ(load.rig->images[0].image.width, 0);
        EXPECT_EQ(load.rig->images[0].image.height, 0);
        EXPECT_EQ(RigDifference(expected, *load.rig, false), "");
    }
    const RigLoad past = open([](json& a) {
        a.erase("width");
        a["SubTexture"][0]["x"] = 4090;
    });
    EXPECT_EQ(past.error,
              "lamp_tex.json: SubTexture[0]: 48 x 12 pixels at 4090, 0 reach past 4096 pixels a "
              "side, more than a picture has");
}

// Every input the importer's fuzzer kept (tests/skm/import/corpus, some of
// them inputs that once crashed it) opens, or is refused in one line, in
// every build: the sanitizers' run reads them too. An input may carry its
// own atlas after a NUL, as the fuzzer reads it.
TEST(ImportCorpusTest, EveryKeptInputOpensOrIsRefusedInOneLine) {
    namespace fs = std::filesystem;
    const fs::path corpus = fs::path(SKM_SOURCE_DIR) / "tests/skm/import/corpus";
    std::size_t inputs = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
        const std::string text = FileText(entry.path().string());
        Pack pack = LampPack();
        std::string_view skeleton = text;
        if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
            skeleton = std::string_view(text).substr(0, nul);
            pack.files["lamp_tex.json"] = Bytes(text.substr(nul + 1));
        }
        const RigLoad load = OpenRigText(skeleton, "lamp_ske.json", pack.Source());
        EXPECT_TRUE(load.rig.has_value() ||
                    (!load.error.empty() && load.error.find('\n') == std::string::npos))
            << entry.path().filename() << ": " << load.error;
        ++inputs;
    }
    EXPECT_GT(inputs, 10u) << "the corpus is in " << corpus;
}

}  // namespace
