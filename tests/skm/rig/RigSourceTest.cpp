#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "skm/rig/JsonFields.h"
#include "skm/rig/PartFields.h"
#include "skm/rig/RigFile.h"
#include "skm/rig/RigSource.h"
#include "tests/support/FilePack.h"
#include "tests/support/SameRig.h"
#include "tests/support/ScratchFolder.h"

using namespace skm;

namespace {

const std::string kRigs = std::string(SKM_SOURCE_DIR) + "/rigs/";
const char* const kShippedRigs[] = {"builtin.json", "reach.json", "squid.json", "strip.json",
                                    "tree.json"};

// Every image a shipped rig names, read into a pack by the path a load
// under the rig's own path asks for.
Pack PackOf(const Rig& rig) {
    Pack pack;
    for (const RigImage& image : rig.images) pack.files[image.path] = FileBytes(image.path);
    return pack;
}

// The shipped rigs loaded from memory, under their paths, their images out
// of a pack: the rigs their files load, every field to the bit, with the
// same warnings; the pack asked once for each image the rig names, in its
// order, by the rig's own spelling of it, from the rig's folder.
TEST(RigSourceTest, ARigFromMemoryIsTheRigFromItsFile) {
    for (const char* name : kShippedRigs) {
        const std::string path = kRigs + name;
        const RigLoad file = LoadRigFile(path);
        ASSERT_TRUE(file.rig.has_value()) << file.error;
        Pack pack = PackOf(*file.rig);
        const RigLoad memory = LoadRigText(FileText(path), path, pack.Source());
        ASSERT_TRUE(memory.rig.has_value()) << memory.error;
        EXPECT_EQ(RigDifference(*file.rig, *memory.rig), "") << name;
        EXPECT_EQ(memory.warnings, file.warnings) << name;

        ASSERT_EQ(pack.asked.size(), file.rig->images.size()) << name;
        ASSERT_EQ(memory.inputs.size(), file.rig->images.size()) << name;
        ASSERT_EQ(file.inputs.size(), 1 + file.rig->images.size()) << name;
        for (std::size_t i = 0; i < pack.asked.size(); ++i) {
            const RigImage& image = file.rig->images[i];
            EXPECT_EQ(pack.asked[i].role, RigInput::Image);
            EXPECT_EQ(pack.asked[i].file, image.file);
            EXPECT_EQ(pack.asked[i].folder, kRigs.substr(0, kRigs.size() - 1));
            EXPECT_EQ(pack.asked[i].path, image.path);
            // The same files as inputs, of no file id where the pack gave
            // none.
            EXPECT_EQ(memory.inputs[i].role, RigInput::Image);
            EXPECT_EQ(memory.inputs[i].path, file.inputs[1 + i].path);
            EXPECT_EQ(memory.inputs[i].id, FileId{});
        }
    }
}

// Under a bare name, as a game's pack names it, the images are asked for
// by the names the rig gives them, and carry those as their paths.
TEST(RigSourceTest, UnderABareNameTheImagesAreAskedForByTheirOwnNames) {
    const RigLoad file = LoadRigFile(kRigs + "squid.json");
    ASSERT_TRUE(file.rig.has_value()) << file.error;
    Pack pack;
    pack.files["squid.png"] = FileBytes(kRigs + "squid.png");
    pack.files["squid-glow.png"] = FileBytes(kRigs + "squid-glow.png");
    const RigLoad memory = LoadRigText(FileText(kRigs + "squid.json"), "squid.json", pack.Source());
    ASSERT_TRUE(memory.rig.has_value()) << memory.error;
    EXPECT_EQ(pack.AskedPaths(), (std::vector<std::string>{"squid.png", "squid-glow.png"}));
    EXPECT_EQ(pack.asked[0].folder, ".");
    Rig expected = *file.rig;
    for (RigImage& image : expected.images) image.path = image.file;
    EXPECT_EQ(RigDifference(expected, *memory.rig), "");
}

class RigSourceFolderTest : public ScratchFolderTest {
protected:
    RigSourceFolderTest() : ScratchFolderTest("rig-source-test") {}

    // A rig of one picture over the whole of the image `file`, and a second
    // image, named `second`.
    static std::string PictureRig(const std::string& file, const std::string& second = "glow.png") {
        return std::string(R"({"version":3,"bones":[{"parent":-1,"x":0,"y":0,"angle":0}],)") +
               R"("images":[{"name":"picture","file":")" + ShownName(file) +
               R"("},{"name":"glow","file":")" + ShownName(second) + "\"" +
               R"(}],"parts":[{"name":"card","image":"picture","region":{"x":0,"y":0,"width":2,"height":2},"bone":0,
               "vertices":[{"x":0,"y":0,"u":0,"v":0},{"x":1,"y":0,"u":1,"v":0},{"x":1,"y":1,"u":1,"v":1}],
               "triangles":[[0,1,2]]}]})";
    }
};

// A source that cannot give an image fails the load with the one line a
// missing file gives, its reason in the file's place: whether it says why,
// throws, gives bytes that are no picture, or fails while it is read.
TEST_F(RigSourceFolderTest, ASourcesFailureIsTheLineAMissingFileGives) {
    const std::string rigPath = Path("rig.json");
    std::ofstream(rigPath) << PictureRig("art/four.png");
    const RigLoad missing = LoadRigFile(rigPath);
    ASSERT_FALSE(missing.rig.has_value());
    EXPECT_EQ(
        missing.error,
        rigPath + ": images[0].file: art/four.png: cannot open it: No such file or directory");

    const std::vector<unsigned char> png = FileBytes(kRigs + "squid-glow.png");
    const struct {
        const char* what;
        RigFileSource source;
        std::string error;
    } cases[] = {
        {"a reason",
         [](const RigFileRequest&) {
             RigFileData data;
             data.error = "not in the pack";
             return data;
         },
         "hero.json: images[0].file: art/four.png: not in the pack"},
        {"an exception",
         [](const RigFileRequest&) -> RigFileData {
             throw std::runtime_error("the pack is closed");
         },
         "hero.json: images[0].file: art/four.png: the pack is closed"},
        {"bytes of no picture",
         [](const RigFileRequest&) {
             RigFileData data;
             data.bytes = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0};
             return data;
         },
         "hero.json: images[0].file: art/four.png: not a PNG file"},
        {"a reader that fails",
         [&](const RigFileRequest&) {
             RigFileData data;
             std::size_t given = 0;
             data.read = [&png, given](unsigned char* into, std::size_t size,
                                       std::string& error) mutable -> std::size_t {
                 const std::size_t n = std::min({size, png.size() / 2 - given});
                 std::memcpy(into, png.data() + given, n);
                 given += n;
                 if (n < size) error = "cannot read it: Input/output error";
                 return n;
             };
             return data;
         },
         "hero.json: images[0].file: art/four.png: cannot read it: Input/output error"},
        {"something thrown that is no std::exception",
         [](const RigFileRequest&) -> RigFileData { throw 42; },
         "hero.json: images[0].file: art/four.png: it could not be had"},
        {"a reader that throws",
         [](const RigFileRequest&) {
             RigFileData data;
             data.read = [](unsigned char*, std::size_t, std::string&) -> std::size_t {
                 throw std::runtime_error("the pack went away");
             };
             return data;
         },
         "hero.json: images[0].file: art/four.png: the pack went away"},
        {"a reader that throws something else",
         [](const RigFileRequest&) {
             RigFileData data;
             data.read = [](unsigned char*, std::size_t, std::string&) -> std::size_t { throw 42; };
             return data;
         },
         "hero.json: images[0].file: art/four.png: it could not be had"},
    };
    for (const auto& c : cases) {
        int asked = 0;
        const RigFileSource counted = [&](const RigFileRequest& request) {
            ++asked;
            return c.source(request);
        };
        const RigLoad load = LoadRigText(PictureRig("art/four.png"), "hero.json", counted);
        EXPECT_FALSE(load.rig.has_value()) << c.what;
        EXPECT_EQ(load.error, c.error) << c.what;
        EXPECT_TRUE(load.inputs.empty()) << c.what;
        EXPECT_EQ(asked, 1) << c.what << ": nothing is asked after a failure";
    }

    // The second image failing is named at its own place.
    Pack pack;
    pack.files["art/four.png"] = png;
    const RigLoad second = LoadRigText(PictureRig("art/four.png"), "hero.json", pack.Source());
    EXPECT_EQ(second.error, "hero.json: images[1].file: glow.png: not in the pack");
    EXPECT_EQ(pack.AskedPaths(), (std::vector<std::string>{"art/four.png", "glow.png"}));
}

// A name that is absolute or climbs out of the rig's folder is refused as a
// file load refuses it, before the source is asked for anything; and so
// with the images left undecoded.
TEST_F(RigSourceFolderTest, ANameLeadingOutIsRefusedBeforeTheSourceIsAsked) {
    const std::string rigPath = Path("rig.json");
    std::filesystem::copy_file(kRigs + "squid-glow.png", Path("glow.png"));
    for (const std::string& name :
         std::vector<std::string>{"../four.png", "art/../../four.png", "..", "/tmp/four.png", "",
                                  std::string("a\0b", 3)}) {
        std::ofstream(rigPath, std::ios::trunc) << PictureRig("glow.png", name);
        const RigLoad file = LoadRigFile(rigPath);
        ASSERT_FALSE(file.rig.has_value()) << name;
        ASSERT_EQ(file.error.rfind(rigPath + ": images[1].file: ", 0), 0u) << file.error;
        for (const bool decode : {true, false}) {
            Pack pack;
            pack.files["glow.png"] = FileBytes(kRigs + "squid-glow.png");
            const RigLoad memory = LoadRigText(PictureRig("glow.png", name), "hero.json",
                                               pack.Source(), {.decodeImages = decode});
            EXPECT_EQ(memory.error, "hero.json" + file.error.substr(rigPath.size())) << name;
            EXPECT_EQ(pack.AskedPaths(),
                      decode ? std::vector<std::string>{"glow.png"} : std::vector<std::string>{})
                << name << ": the name leading out is never asked for";
        }
    }
}

// Left undecoded, a shipped rig's images are named and have no size and no
// pixels, nothing is asked of the source, and the rest of the rig is the
// decoded one's, bit for bit; from a file too, with only the rig file read.
TEST(RigSourceTest, UndecodedImagesAreNamedAndNoPictureIsRead) {
    for (const char* name : kShippedRigs) {
        const std::string path = kRigs + name;
        const RigLoad decoded = LoadRigFile(path);
        ASSERT_TRUE(decoded.rig.has_value()) << decoded.error;
        int asked = 0;
        const RigFileSource counted = [&](const RigFileRequest&) {
            ++asked;
            return RigFileData{};
        };
        const RigLoad memory = LoadRigText(FileText(path), path, counted, {.decodeImages = false});
        ASSERT_TRUE(memory.rig.has_value()) << memory.error;
        EXPECT_EQ(asked, 0) << name;
        EXPECT_EQ(RigDifference(*decoded.rig, *memory.rig, false), "") << name;
        EXPECT_EQ(memory.warnings, decoded.warnings) << name;
        EXPECT_TRUE(memory.inputs.empty()) << name;
        for (const RigImage& image : memory.rig->images) {
            EXPECT_EQ(image.image.width, 0) << image.name;
            EXPECT_EQ(image.image.height, 0) << image.name;
            EXPECT_TRUE(image.image.pixels.empty()) << image.name;
        }
        const RigLoad file = LoadRigFile(path, {.decodeImages = false});
        ASSERT_TRUE(file.rig.has_value()) << file.error;
        EXPECT_EQ(RigDifference(*memory.rig, *file.rig), "") << name;
        ASSERT_EQ(file.inputs.size(), 1u) << name;
        EXPECT_EQ(file.inputs[0].role, RigInput::RigFile);
    }
}

// A picture that would fail to decode, or is not there at all, loads when
// the images are left undecoded, from memory and from a file.
TEST_F(RigSourceFolderTest, ACorruptPictureLoadsUndecoded) {
    std::vector<unsigned char> corrupt = FileBytes(kRigs + "squid-glow.png");
    corrupt.resize(corrupt.size() / 2);
    corrupt[20] ^= 0xFF;  // the header's checksum broken too
    std::ofstream(Path("four.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(corrupt.data()),
               static_cast<std::streamsize>(corrupt.size()));
    const std::string rigPath = Path("rig.json");
    std::ofstream(rigPath) << PictureRig("four.png");  // and glow.png missing

    const RigLoad decoded = LoadRigFile(rigPath);
    EXPECT_FALSE(decoded.rig.has_value());
    EXPECT_EQ(decoded.error.rfind(rigPath + ": images[0].file: four.png: ", 0), 0u)
        << decoded.error;
    const RigLoad file = LoadRigFile(rigPath, {.decodeImages = false});
    ASSERT_TRUE(file.rig.has_value()) << file.error;
    EXPECT_EQ(file.rig->images[0].path, Path("four.png"));
    EXPECT_EQ(file.rig->parts[0].region.width, 2);

    Pack pack;
    pack.files["four.png"] = corrupt;
    EXPECT_FALSE(LoadRigText(PictureRig("four.png"), "hero.json", pack.Source()).rig.has_value());
    pack.asked.clear();
    const RigLoad memory =
        LoadRigText(PictureRig("four.png"), "hero.json", pack.Source(), {.decodeImages = false});
    ASSERT_TRUE(memory.rig.has_value()) << memory.error;
    EXPECT_TRUE(pack.asked.empty());
    Rig expected = *file.rig;
    for (RigImage& image : expected.images) image.path = image.file;
    EXPECT_EQ(RigDifference(expected, *memory.rig), "");
}

// Undecoded, a rig file says no image's size: a part's region is kept
// inside the largest image read, and past it refused with its path.
TEST_F(RigSourceFolderTest, AnUndecodedImagesRegionIsKeptInsideTheLargestImage) {
    std::string text = PictureRig("four.png");
    const std::string region = R"("region":{"x":0,"y":0,"width":2,"height":2})";
    text.replace(text.find(region), region.size(),
                 R"("region":{"x":4000,"y":4094,"width":96,"height":2})");
    Pack pack;
    const RigLoad inside = LoadRigText(text, "hero.json", pack.Source(), {.decodeImages = false});
    ASSERT_TRUE(inside.rig.has_value()) << inside.error;
    EXPECT_EQ(inside.rig->parts[0].region.x, 4000);

    text.replace(text.find("\"width\":96"), 10, "\"width\":97");
    const RigLoad past = LoadRigText(text, "hero.json", pack.Source(), {.decodeImages = false});
    EXPECT_EQ(past.error,
              "hero.json: parts[0].region: 97 x 2 pixels at 4000, 4094 reach past 4096 pixels a "
              "side, more than an image has");
    EXPECT_TRUE(pack.asked.empty());
}

// A source that gives a reader, as a game streams a file out of an archive,
// is read as the file source is: the same picture, and no further than it.
TEST(RigSourceTest, AReaderIsReadNoFurtherThanThePicture) {
    const RigLoad file = LoadRigFile(kRigs + "squid.json");
    ASSERT_TRUE(file.rig.has_value()) << file.error;
    std::size_t given = 0;
    std::size_t total = 0;
    const RigFileSource source = [&](const RigFileRequest& request) {
        auto bytes = std::make_shared<std::vector<unsigned char>>(FileBytes(request.path));
        // Far more after the picture than in it, never reached.
        bytes->resize(bytes->size() + (8u << 20), 0);
        total += bytes->size();
        RigFileData data;
        data.read = [bytes, at = std::size_t{0}, &given](unsigned char* into, std::size_t size,
                                                         std::string&) mutable {
            const std::size_t n = std::min(size, bytes->size() - at);
            std::memcpy(into, bytes->data() + at, n);
            at += n;
            given += n;
            return n;
        };
        return data;
    };
    const RigLoad memory =
        LoadRigText(FileText(kRigs + "squid.json"), kRigs + "squid.json", source);
    ASSERT_TRUE(memory.rig.has_value()) << memory.error;
    EXPECT_EQ(RigDifference(*file.rig, *memory.rig), "");
    EXPECT_LT(given, total / 8) << given << " of " << total << " bytes";
}

}  // namespace

namespace {

// What a source gives is held to the limits a file is: a text (an atlas) to
// kMaxRigFileBytes, a reader read no further than a byte past it; a picture
// to 64 MiB. A reader's text within them is read whole.
TEST(RigSourceTest, WhatASourceGivesIsHeldToAFilesLimit) {
    std::size_t given = 0;
    RigFileData endless;
    endless.read = [&given](unsigned char* into, std::size_t size, std::string&) {
        std::memset(into, ' ', size);
        given += size;
        return size;
    };
    std::string text;
    std::string reason;
    EXPECT_FALSE(rigjson::SourcedText(endless, text, reason));
    EXPECT_EQ(reason, "more than the limit of 67108864 bytes");
    EXPECT_EQ(given, kMaxRigFileBytes + 1);

    RigFileData whole;
    whole.bytes.resize(kMaxRigFileBytes + 1, ' ');
    reason.clear();
    EXPECT_FALSE(rigjson::SourcedText(whole, text, reason));
    EXPECT_EQ(reason, "67108865 bytes, more than the limit of 67108864 bytes");

    const std::string atlas(100'000, 'a');
    RigFileData pieces;
    pieces.read = [&atlas, at = std::size_t{0}](unsigned char* into, std::size_t size,
                                                std::string&) mutable {
        const std::size_t n = std::min(size, atlas.size() - at);
        std::memcpy(into, atlas.data() + at, n);
        at += n;
        return n;
    };
    reason.clear();
    EXPECT_TRUE(rigjson::SourcedText(pieces, text, reason)) << reason;
    EXPECT_EQ(text, atlas);

    const RigFileSource large = [](const RigFileRequest&) {
        RigFileData data;
        data.bytes.resize(rigjson::kMaxImageFileBytes + 1);
        return data;
    };
    const std::string rig =
        R"({"version":3,"bones":[{"parent":-1,"x":0,"y":0,"angle":0}],"vertices":[],)"
        R"("images":[{"name":"four","file":"four.png"}]})";
    EXPECT_EQ(LoadRigText(rig, "hero.json", large).error,
              "hero.json: images[0].file: four.png: 67108865 bytes, more than the limit of "
              "67108864");
}

}  // namespace
