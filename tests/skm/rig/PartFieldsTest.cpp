/*
 * Checks, against real files, how a rig's images and parts are loaded, refused and written back.
 * Most tests build JSON text with PartsRig or ClipRig, put it in the fixture's temporary folder
 * beside a small PNG, and pass the path to LoadRigFile. A good rig is compared field by field, and
 * some are written with RigToJson and loaded again; a bad one must give an exact message that
 * starts with the file's path. The remaining tests call the PNG decoder and OpenBeneath directly,
 * or look at which files a load read and how much of them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "skm/image/PngDecode.h"
#include "skm/rig/PartFields.h"
#include "skm/rig/RigFile.h"
#include "tests/support/SameClips.h"

using namespace skm;

namespace {

namespace fs = std::filesystem;

// A folder of its own, with a 4 x 2 picture in it: red, green, blue, white
// along the top; half-transparent black, then grey, along the bottom.
class PartFieldsTest : public ::testing::Test {
protected:
    // The process id and the test's name make the folder's name, so tests running side by side in
    // several processes do not share files. The picture has to exist before a test body runs,
    // because the default rig text refers to it.
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("parts-test-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Creates the test's folder and its art subfolder in one call; WritePng and Write do not
        // create folders themselves.
        fs::create_directories(folder / "art");
        WritePng("art/four.png", 4, 2,
                 {0xFF, 0,    0,    0xFF, 0,    0xFF, 0,    0xFF, 0,    0,    0xFF,
                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0x80, 0x80, 0x80,
                  0x80, 0xFF, 0x80, 0x80, 0x80, 0xFF, 0x80, 0x80, 0x80, 0xFF});
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the links made by the
    // link test do not lead the clean-up elsewhere.
    void TearDown() override { fs::remove_all(folder); }

    // Returns the full path because LoadRigFile takes it and the expected messages begin with it.
    // An existing file of that name is replaced, which the loops over bad cases rely on when they
    // reuse bad.json.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement, and
        // the file is complete before its path is handed to a loader.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Needs width * height * 4 bytes in `rgba`, top row first, with red, green, blue and alpha for
    // each pixel. It returns void because ASSERT_NE leaves the function with a plain return.
    void WritePng(const std::string& name, int width, int height,
                  const std::vector<unsigned char>& rgba) {
        // libpng's simplified API needs the structure zeroed and its version set before the first
        // call; the braces do the zeroing.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(width);
        image.height = static_cast<png_uint_32>(height);
        image.format = PNG_FORMAT_RGBA;
        // The row stride is counted in components, not pixels: a picture 4 wide has 16 to a row. A
        // positive stride means that the first row in memory is the top one. The 0 before the data
        // says that the samples are 8-bit already.
        ASSERT_NE(png_image_write_to_file(&image, (folder / name).c_str(), 0, rgba.data(),
                                          width * 4, nullptr),
                  0)
            << image.message;
    }

    // Reads the file byte by byte up to the end iterator, which is the empty braces. A file that
    // cannot be opened gives an empty vector, so callers that step back from the end need the file
    // to be there.
    std::vector<unsigned char> Bytes(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Set in SetUp and removed in TearDown; the helpers above take names relative to it.
    fs::path folder;
};

// Parts and influences refer to these bones by position: root is 0 and the nameless one is 1, so 2
// is the first index that must be refused.
const std::string kBones =
    R"([{"name":"root","parent":-1,"x":0,"y":0,"angle":0},{"parent":0,"x":2,"y":0,"angle":0}])";
// The file is given relative to the folder of the rig file, so a rig using this text has to be
// written directly into the fixture's folder.
const std::string kImages = R"([{"name":"four","file":"art/four.png"}])";

// A part of the picture's right half, bound whole to bone 1, and a
// weighted one of all of it, tinted and added.
std::string PartsRig(const std::string& images = kImages, const std::string& part = "") {
    // An empty `part` selects the two default parts. Any other text is put between the brackets as
    // it is, so a caller can pass several parts joined by commas, as the case of two parts with
    // one name does.
    const std::string parts =
        part.empty()
            ? R"([{"name":"card","image":"four","region":{"x":2,"y":0,"width":2,"height":2},"bone":1,
                  "vertices":[{"x":2,"y":1,"u":0,"v":0},{"x":3,"y":1,"u":1,"v":0},
                              {"x":3,"y":0,"u":1,"v":1},{"x":2,"y":0,"u":0,"v":1}],
                  "triangles":[[0,1,2],[0,2,3]]},
                 {"name":"glow","image":"four","tint":"#ff804080","blend":"additive",
                  "vertices":[{"x":0,"y":0,"u":0.5,"v":0.25,"influences":[{"bone":0,"weight":0.25},{"bone":1,"weight":0.75}]},
                              {"x":1,"y":0,"u":1,"v":1,"influences":[{"bone":1,"weight":1}]},
                              {"x":0,"y":1,"u":0,"v":1,"influences":[]}],
                  "triangles":[[0,1,2]]}])"
            : "[" + part + "]";
    // The rig has one vertex of its own, so that a part's vertices start at 1 rather than 0 and a
    // missing offset shows up in the tests. The text ends with the rig's closing brace, which
    // ClipRig removes to add more keys.
    return R"({"version":3,"bones":)" + kBones +
           R"(,"vertices":[{"x":5,"y":5,"influences":[{"bone":0,"weight":1}]}],"images":)" +
           images + R"(,"parts":)" + parts + "}";
}

// Part vertices and triangles are appended to the rig's shared arrays in file order, and a part's
// local indices are shifted by its first vertex. The numbers below follow from one vertex of the
// rig, four of card and three of glow.
TEST_F(PartFieldsTest, ImagesAndPartsLoadAfterTheRigsOwnVertices) {
    const RigLoad load = LoadRigFile(Write("rig.json", PartsRig()));
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    const Rig& rig = *load.rig;
    ASSERT_EQ(rig.images.size(), 1u);
    EXPECT_EQ(rig.images[0].image.width, 4);
    EXPECT_EQ(rig.images[0].image.height, 2);
    EXPECT_EQ(rig.images[0].image.pixels[0], 0xFFFF0000u) << "red, as ARGB";
    EXPECT_EQ(rig.images[0].image.pixels[3], 0xFFFFFFFFu);
    // Pixels are stored row by row, so index 4 in a picture 4 wide is the first pixel of the
    // second row, the half-transparent black one.
    EXPECT_EQ(rig.images[0].image.pixels[4], 0x80000000u) << "alpha kept, not premultiplied";
    EXPECT_EQ(rig.images[0].path, (folder / "art/four.png").string());

    ASSERT_EQ(rig.parts.size(), 2u);
    // One vertex of the rig, four of card and three of glow make 8; card's two triangles and
    // glow's one make 3.
    ASSERT_EQ(rig.vertices.size(), 8u);
    ASSERT_EQ(rig.triangles.size(), 3u);
    const MeshPart& card = rig.parts[0];
    EXPECT_EQ(card.firstVertex, 1u) << "after the rig's own vertex";
    EXPECT_EQ(card.bone, 1);
    EXPECT_TRUE(card.hasRegion);
    EXPECT_EQ(card.region.x, 2);
    EXPECT_EQ(card.region.width, 2);
    // A part bound whole has no influences in the file. Loading gives each of its vertices a
    // single influence of weight 1 on the part's bone, so these vertices have the same form as
    // weighted ones.
    for (std::size_t k = 0; k < 4; ++k) {
        const MeshVertex& v = rig.vertices[1 + k];
        EXPECT_EQ(v.influenceCount, 1);
        EXPECT_EQ(v.boneIndex[0], 1);
        EXPECT_EQ(v.weight[0], 1.0f);
    }
    // This is card's second triangle, [0,2,3] in the file. Its last corner, 3, plus card's first
    // vertex, 1, gives 4.
    EXPECT_EQ(rig.triangles[1].v[2], 4) << "a part's corners are its own vertices, placed";
    const MeshPart& glow = rig.parts[1];
    // The rig's 1 vertex and card's 4 come before it, hence 5; card's 2 triangles put glow's first
    // triangle at 2.
    EXPECT_EQ(glow.firstVertex, 5u);
    EXPECT_EQ(glow.firstTriangle, 2u);
    // The file has ff 80 40 80 as red, green, blue, alpha. The last byte moves to the front, which
    // gives 80 FF 80 40.
    EXPECT_EQ(glow.tint, 0x80FF8040u) << "#RRGGBBAA as ARGB";
    EXPECT_EQ(glow.blend, DrawBlend::Additive);
    EXPECT_EQ(glow.uv[0].u, 0.5f);
    EXPECT_EQ(rig.vertices[5].influenceCount, 2);
    // An empty influences list is allowed and stays empty: the loader does not bind such a vertex
    // to a bone by itself.
    EXPECT_EQ(rig.vertices[7].influenceCount, 0);
    EXPECT_EQ(rig.triangles[2].v[0], 5);
}

// Written and read again, beside the same images: every field the same.
TEST_F(PartFieldsTest, ARigWithPartsWritesAndReadsBackTheSame) {
    const RigLoad load = LoadRigFile(Write("rig.json", PartsRig()));
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    const std::string text = RigToJson(*load.rig);
    EXPECT_NE(text.find("\"version\": 3"), std::string::npos);
    // Written to the same folder as the first file, because the image path in the text is relative
    // and has to lead to the same picture.
    const RigLoad again = LoadRigFile(Write("again.json", text));
    ASSERT_TRUE(again.rig.has_value()) << again.error;
    // Writing the reloaded rig must give the same text, so saving a file repeatedly does not make
    // it drift.
    EXPECT_EQ(RigToJson(*again.rig), text);
    const Rig& a = *load.rig;
    const Rig& b = *again.rig;
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        // Compares whole structures as bytes, which is stricter than comparing numbers: 0.0 and
        // -0.0 differ here, and influence slots beyond influenceCount have to match as well.
        EXPECT_EQ(std::memcmp(&a.vertices[i], &b.vertices[i], sizeof(MeshVertex)), 0) << i;
    }
    ASSERT_EQ(a.parts.size(), b.parts.size());
    for (std::size_t i = 0; i < a.parts.size(); ++i) {
        EXPECT_EQ(a.parts[i].tint, b.parts[i].tint);
        EXPECT_EQ(a.parts[i].firstTriangle, b.parts[i].firstTriangle);
        ASSERT_EQ(a.parts[i].uv.size(), b.parts[i].uv.size());
        for (std::size_t k = 0; k < a.parts[i].uv.size(); ++k) {
            EXPECT_EQ(a.parts[i].uv[k].u, b.parts[i].uv[k].u);
            EXPECT_EQ(a.parts[i].uv[k].v, b.parts[i].uv[k].v);
        }
    }
    EXPECT_EQ(a.images[0].image.pixels, b.images[0].image.pixels);
}

// Each case spoils one thing in a rig that otherwise loads, so the message can be tied to that one
// cause. The files some of the cases need are made first.
TEST_F(PartFieldsTest, EveryBadImageOrPartGivesOneLineWithItsPath) {
    // A valid PNG cut short, one whose header claims more than the limit,
    // and a file of another kind.
    const std::vector<unsigned char> whole = Bytes("art/four.png");
    // Twenty bytes off the end remove the 12-byte IEND chunk and the last 8 bytes of the chunk
    // before it. The signature and header stay whole, so the decoder starts on the picture and
    // runs out of data.
    std::ofstream(folder / "art/cut.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()),
               static_cast<std::streamsize>(whole.size() - 20));
    // One pixel past the limit, 4097 by 1, in an otherwise valid PNG, so that its size is the
    // reason for the refusal. The buffer holds 4097 * 4 = 16388 zero bytes.
    WritePng("art/wide.png", kMaxImageSide + 1, 1,
             std::vector<unsigned char>(static_cast<std::size_t>(kMaxImageSide + 1) * 4, 0));
    Write("art/photo.jpg", "\xFF\xD8\xFF\xE0 not a PNG");
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does here. A loader that simply opened and read it would hang the test instead of giving the
    // message.
    ASSERT_EQ(mkfifo((folder / "art/pipe.png").c_str(), 0600), 0);
    Write("outside.png", "");
    // Keeps the name "four", so the default parts still find their image and the file path is the
    // one thing that varies. The path goes into the JSON unescaped.
    const auto image = [](const std::string& file) {
        return R"([{"name":"four","file":")" + file + R"("}])";
    };
    const std::string v = R"({"x":0,"y":0,"u":0,"v":0,"influences":[]})";
    // Supplies the name and a valid image; `fields` has to bring the rest, without a comma at
    // either end.
    const auto part = [&](const std::string& fields) {
        return R"({"name":"p","image":"four",)" + fields + "}";
    };
    // A valid tail of three vertices and one triangle, for cases whose mistake is in another field
    // of the part.
    const std::string ok = R"("vertices":[)" + v + "," + v + "," + v + R"(],"triangles":[[0,1,2]])";
    // A message holds what follows the path of the file, hence the leading colon. The values sit
    // just past a rule: a region at x 1 of width 4 reaches 5 in a picture 4 wide, corner 3 is one
    // past the last of three vertices, and 1e39 is a valid double but exceeds the largest float,
    // about 3.4e38.
    const struct {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"a missing image", PartsRig(image("art/none.png")),
         ": images[0].file: art/none.png: cannot open it: No such file or directory"},
        {"not a PNG", PartsRig(image("art/photo.jpg")),
         ": images[0].file: art/photo.jpg: not a PNG file"},
        {"a truncated PNG", PartsRig(image("art/cut.png")),
         ": images[0].file: art/cut.png: the file ends before the picture does"},
        {"too wide", PartsRig(image("art/wide.png")),
         ": images[0].file: art/wide.png: 4097 x 1 pixels, more than the limit of 4096 a side"},
        {"a pipe", PartsRig(image("art/pipe.png")),
         ": images[0].file: art/pipe.png: not a regular file"},
        {"an absolute path", PartsRig(image((folder / "art/four.png").string())),
         ": images[0].file: " + (folder / "art/four.png").string() +
             ": an absolute path; an image is found relative to the rig file's folder"},
        {"a path out of the folder", PartsRig(image("art/../../outside.png")),
         ": images[0].file: art/../../outside.png: a path that leaves the rig file's folder "
         "(\"..\"); an image is found inside it"},
        {"a path that is only ..", PartsRig(image("..")),
         ": images[0].file: ..: a path that leaves the rig file's folder (\"..\"); an image is "
         "found inside it"},
        {"an empty path", PartsRig(image("")), ": images[0].file: : an empty path"},
        {"two images of one name",
         PartsRig(
             R"([{"name":"four","file":"art/four.png"},{"name":"four","file":"art/four.png"}])"),
         ": images[1].name: the string \"four\" is already the name of images[0]"},
        {"a region outside its image",
         PartsRig(kImages, part(R"("region":{"x":1,"y":0,"width":4,"height":2},)" + ok)),
         ": parts[0].region: 4 x 2 pixels at 1, 0 reach outside the image four (4 x 2 pixels)"},
        {"a region of no width",
         PartsRig(kImages, part(R"("region":{"x":1,"y":0,"width":0,"height":2},)" + ok)),
         ": parts[0].region.width: 0 is not a width of 1 or more"},
        {"u past 1",
         PartsRig(
             kImages,
             part(R"("vertices":[{"x":0,"y":0,"u":1.5,"v":0,"influences":[]}],"triangles":[])")),
         ": parts[0].vertices[0].u: 1.5 is outside 0 to 1; a texture coordinate stays inside its "
         "picture"},
        {"v below 0",
         PartsRig(
             kImages,
             part(R"("vertices":[{"x":0,"y":0,"u":0,"v":-0.01,"influences":[]}],"triangles":[])")),
         ": parts[0].vertices[0].v: -0.01 is outside 0 to 1; a texture coordinate stays inside "
         "its picture"},
        {"u not finite as a float",
         PartsRig(
             kImages,
             part(R"("vertices":[{"x":0,"y":0,"u":1e39,"v":0,"influences":[]}],"triangles":[])")),
         ": parts[0].vertices[0].u: 1e+39 is not a finite single-precision number"},
        {"no u",
         PartsRig(kImages,
                  part(R"("vertices":[{"x":0,"y":0,"v":0,"influences":[]}],"triangles":[])")),
         ": parts[0].vertices[0].u: missing"},
        {"a missing image name",
         R"({"version":3,"bones":)" + kBones + R"(,"images":)" + kImages +
             R"(,"parts":[{"name":"p","image":"five",)" + ok + "}]}",
         ": parts[0].image: the string \"five\" is not the name of an image (there are four)"},
        {"a triangle past the part's vertices",
         PartsRig(kImages,
                  part(R"("vertices":[)" + v + "," + v + "," + v + R"(],"triangles":[[0,1,3]])")),
         ": parts[0].triangles[0][2]: 3 is not a vertex of the part (it has 3)"},
        {"an unknown blend", PartsRig(kImages, part(R"("blend":"multiply",)" + ok)),
         ": parts[0].blend: expected \"normal\" or \"additive\", found the string \"multiply\""},
        {"a tint of the wrong shape", PartsRig(kImages, part(R"("tint":"red",)" + ok)),
         ": parts[0].tint: expected a colour \"#RRGGBB\" or \"#RRGGBBAA\", found the string "
         "\"red\""},
        {"a bone that is not there", PartsRig(kImages, part(R"("bone":2,)" + ok)),
         ": parts[0].bone: 2 is not a bone (there are 2)"},
        {"influences on a part bound whole",
         PartsRig(
             kImages,
             part(
                 R"("bone":1,"vertices":[{"x":0,"y":0,"u":0,"v":0,"influences":[]}],"triangles":[])")),
         ": parts[0].vertices[0].influences: unknown key (known here: x, y, u, v)"},
        {"two parts of one name", PartsRig(kImages, part(ok) + "," + part(ok)),
         ": parts[1].name: the string \"p\" is already the name of parts[0]"},
        {"parts in version 2",
         R"({"version":2,"bones":)" + kBones + R"(,"vertices":[],"images":)" + kImages + "}",
         ": images: images need version 3, and the file says 2"},
    };
    for (const auto& c : cases) {
        const std::string path = Write("bad.json", c.text);
        const RigLoad load = LoadRigFile(path);
        EXPECT_FALSE(load.rig.has_value()) << c.what;
        // Compares the beginning of the error, as long as the path and the message together, so a
        // case does not pin anything that may follow. A shorter error still fails, since substr
        // then returns less than is expected.
        EXPECT_EQ(load.error.substr(0, path.size() + c.message.size()), path + c.message) << c.what;
        EXPECT_EQ(load.error.find('\n'), std::string::npos) << c.what << ": one line";
    }
}

// The rig of PartsRig in version 5, its glow hidden (unless `hidden` says
// otherwise), with one clip whose "parts" are `parts`.
std::string ClipRig(const std::string& parts, const std::string& version = "5",
                    const std::string& hidden = R"("hidden":true,)",
                    const std::string& drawOrder = "") {
    // Starts from the default rig and edits its text, so the parts named in clips are card, with 4
    // vertices, and glow, with 3.
    std::string text = PartsRig();
    // 11 is the length of the replaced text, "version":3 with its quotes. If PartsRig changes how
    // it writes the version, the search finds nothing and replace throws.
    text.replace(text.find(R"("version":3)"), 11, R"("version":)" + version);
    // Just glow has this blend, so the search finds the right part. The 19 replaced characters are
    // put back with `hidden` after them, which is why `hidden` ends in a comma or is empty.
    text.replace(text.find(R"("blend":"additive",)"), 19, R"("blend":"additive",)" + hidden);
    // Drops the rig's closing brace so that "animations" can follow as another key; the last brace
    // of the return statement closes the rig again.
    text.pop_back();
    // `drawOrder` is added inside the clip directly after its parts, so it has to begin with its
    // own comma or be empty.
    return text + R"(,"animations":[{"name":"show","duration":1,"bones":{},"parts":)" + parts +
           drawOrder + "}]}";
}

// The card's look keyed: its tint on a curve, the glow shown from 0.5 s,
// and the card's four vertices deformed.
const std::string kClipParts = R"({
    "glow": {"image": [{"time": 0, "image": null}, {"time": 0.5, "image": "four"}]},
    "card": {"deform": [{"time": 0, "offsets": [0, 0, 0, 0, 0, 0, 0, 0], "curve": "stepped"},
                        {"time": 1, "offsets": [0.1, -0.2, 0, 0, 1e-7, 3, -0.0, 0]}],
             "tint": [{"time": 0, "tint": "#ff0000", "curve": [0.25, 0, 0.75, 1]},
                      {"time": 1, "tint": "#00ff0080"}]}})";

// The clip's text names glow before card and deform before tint, so the order found after loading
// comes from the loader, not from the file.
TEST_F(PartFieldsTest, AClipKeysPartsAndWritesThemBackBitForBit) {
    const RigLoad load = LoadRigFile(Write(
        "rig.json",
        ClipRig(
            kClipParts, "5", R"("hidden":true,)",
            R"(,"drawOrder":[{"time":0,"parts":["glow","card"]},{"time":0.5,"parts":["card","glow"]}])")));
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    const Rig& rig = *load.rig;
    ASSERT_EQ(rig.clips[0].drawOrder.size(), 2u);
    // Names become indices into the rig's parts: glow is 1 and card is 0, so ["glow","card"] loads
    // as {1, 0}.
    EXPECT_EQ(rig.clips[0].drawOrder[0].parts, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(rig.clips[0].drawOrder[1].time, 0.5f);
    EXPECT_FALSE(rig.parts[0].hidden);
    EXPECT_TRUE(rig.parts[1].hidden);
    ASSERT_EQ(rig.clips.size(), 1u);
    const auto& timelines = rig.clips[0].parts;
    ASSERT_EQ(timelines.size(), 3u);
    // By part, then by channel: the card's tint and deform, the glow's image.
    EXPECT_EQ(timelines[0].part, 0);
    EXPECT_EQ(timelines[0].channel, PartChannel::Tint);
    // Six digits carry no alpha, so it becomes FF. In the next key, #00ff0080 has its alpha last,
    // which moves to the front: 80 00 FF 00.
    EXPECT_EQ(timelines[0].keys[0].tint, 0xFFFF0000u);
    EXPECT_EQ(timelines[0].keys[1].tint, 0x8000FF00u);
    EXPECT_EQ(timelines[0].keys[0].curve.kind, CurveKind::Bezier);
    // The four numbers of a curve are x1, y1, x2, y2, so x2 is the third, 0.75.
    EXPECT_EQ(timelines[0].keys[0].curve.x2, 0.75f);
    EXPECT_EQ(timelines[1].channel, PartChannel::Deform);
    // The offsets of all keys lie in one array, key after key, with one entry for each vertex of
    // the part. Vertex i of key k is at k * 4 + i for card.
    ASSERT_EQ(timelines[1].offsets.size(), 8u) << "two keys of the card's four vertices";
    // Index 4 is key 1, vertex 0: 1 * 4 + 0. Indices 6 and 7 below are vertices 2 and 3 of the
    // same key.
    EXPECT_EQ(timelines[1].offsets[4].x, 0.1f);
    EXPECT_EQ(timelines[1].offsets[4].y, -0.2f);
    EXPECT_EQ(timelines[1].offsets[6].x, 1e-7f);
    // -0.0 compares equal to 0.0, so the sign bit has to be tested to see that the minus survived.
    EXPECT_TRUE(std::signbit(timelines[1].offsets[7].x));
    EXPECT_EQ(timelines[1].keys[0].curve.kind, CurveKind::Stepped);
    EXPECT_EQ(timelines[2].part, 1);
    EXPECT_EQ(timelines[2].channel, PartChannel::Image);
    // A null image, which shows nothing, is held as -1, while a name becomes an index into the
    // rig's images, here 0.
    EXPECT_EQ(timelines[2].keys[0].image, -1);
    EXPECT_EQ(timelines[2].keys[1].image, 0);

    const std::string text = RigToJson(rig);
    EXPECT_NE(text.find("\"version\": 5"), std::string::npos);
    const RigLoad again = LoadRigFile(Write("again.json", text));
    ASSERT_TRUE(again.rig.has_value()) << again.error;
    EXPECT_EQ(RigToJson(*again.rig), text);
    // The text comparison above cannot show a value lost in writing, as both texts would lack it.
    // This compares the reloaded timelines with those of the first load.
    EXPECT_TRUE(SamePartTimelines(again.rig->clips[0].parts, timelines));
    EXPECT_TRUE(SameClips(again.rig->clips, rig.clips)) << "the draw order too";
    EXPECT_TRUE(again.rig->parts[1].hidden);

    // Without the clip's parts and the hidden part, the rig is written as
    // the version it was before.
    Rig plain = rig;
    // The keyed parts, the draw order and the hidden flag each need version 5, so all three have
    // to go before a lower version is written. Images and parts remain, and they need 3.
    plain.clips[0].parts.clear();
    plain.clips[0].drawOrder.clear();
    plain.parts[1].hidden = false;
    EXPECT_NE(RigToJson(plain).find("\"version\": 3"), std::string::npos);
}

TEST_F(PartFieldsTest, EveryBadPartKeyGivesOneLineWithItsPath) {
    // Gives card a single deform key at time 0; `offsets` is the whole JSON array, so a case can
    // vary its length or its items.
    const auto deform = [](const std::string& offsets) {
        return R"({"card":{"deform":[{"time":0,"offsets":)" + offsets + "}]}}";
    };
    // Card has 4 vertices, so a deform key needs 4 * 2 = 8 numbers and 6 are too few. Two keys at
    // 0.5 show that equal times are refused, and a key at 2 lies beyond the clip's duration of 1.
    // The version 4 cases on clip parts and draw order pass an empty `hidden`, since a hidden part
    // would break the same rule for a reason of its own.
    const struct {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"a part that is not there", ClipRig(R"({"cloak":{"tint":[{"time":0,"tint":"#ffffff"}]}})"),
         ": animations[0].parts.cloak: no such part: a key here is the name of one of the rig's "
         "parts"},
        {"an unknown channel", ClipRig(R"({"card":{"scale":[]}})"),
         ": animations[0].parts.card.scale: unknown key (known here: tint, image, deform)"},
        {"no keys", ClipRig(R"({"card":{"tint":[]}})"),
         ": animations[0].parts.card.tint: no keys; a channel needs at least one"},
        {"a tint that is not a colour", ClipRig(R"({"card":{"tint":[{"time":0,"tint":7}]}})"),
         ": animations[0].parts.card.tint[0].tint: expected a colour \"#RRGGBB\" or "
         "\"#RRGGBBAA\", found 7"},
        {"an image that is not there", ClipRig(R"({"card":{"image":[{"time":0,"image":"five"}]}})"),
         ": animations[0].parts.card.image[0].image: the string \"five\" is not the name of an "
         "image"},
        {"an image given by number", ClipRig(R"({"card":{"image":[{"time":0,"image":0}]}})"),
         ": animations[0].parts.card.image[0].image: expected the name of an image, or null for "
         "none, found 0"},
        {"a curve on an image",
         ClipRig(R"({"card":{"image":[{"time":0,"image":null,"curve":"linear"}]}})"),
         ": animations[0].parts.card.image[0].curve: unknown key (known here: time, image)"},
        {"too few offsets", ClipRig(deform("[0,0,0,0,0,0]")),
         ": animations[0].parts.card.deform[0].offsets: expected 8 numbers, an x and a y for "
         "each of the part's 4 vertices, found 6"},
        {"an offset not a number", ClipRig(deform(R"([0,0,0,0,0,"1",0,0])")),
         ": animations[0].parts.card.deform[0].offsets[5]: expected a number, found the string "
         "\"1\""},
        {"keys out of order",
         ClipRig(
             R"({"card":{"tint":[{"time":0.5,"tint":"#ffffff"},{"time":0.5,"tint":"#000000"}]}})"),
         ": animations[0].parts.card.tint[1].time: 0.5 is not after the key before it (0.5); "
         "times strictly increase"},
        {"a key past the end", ClipRig(R"({"card":{"tint":[{"time":2,"tint":"#ffffff"}]}})"),
         ": animations[0].parts.card.tint[0].time: 2 is past the clip's duration (1.0)"},
        {"a draw order leaving a part out",
         ClipRig("{}", "5", "", R"(,"drawOrder":[{"time":0,"parts":["card"]}])"),
         ": animations[0].drawOrder[0].parts: expected every one of the rig's 2 parts once, "
         "found 1"},
        {"a draw order naming a part twice",
         ClipRig("{}", "5", "", R"(,"drawOrder":[{"time":0,"parts":["card","card"]}])"),
         ": animations[0].drawOrder[0].parts[1]: the string \"card\" again; it is at [0] "
         "already"},
        {"a draw order naming no part",
         ClipRig("{}", "5", "", R"(,"drawOrder":[{"time":0,"parts":["card","cape"]}])"),
         ": animations[0].drawOrder[0].parts[1]: the string \"cape\" is not the name of a part"},
        {"a draw order in version 4",
         ClipRig("{}", "4", "", R"(,"drawOrder":[{"time":0,"parts":["glow","card"]}])"),
         ": animations[0].drawOrder: a clip that keys parts needs version 5, and the file says 4"},
        {"hidden not a boolean", ClipRig("{}", "5", R"("hidden":1,)"),
         ": parts[1].hidden: expected true or false, found 1"},
        {"a hidden part in version 4", ClipRig("{}", "4"),
         ": parts[1].hidden: a hidden part needs version 5, and the file says 4"},
        {"keyed parts in version 4", ClipRig(kClipParts, "4", ""),
         ": animations[0].parts: a clip that keys parts needs version 5, and the file says 4"},
    };
    for (const auto& c : cases) {
        const std::string path = Write("bad.json", c.text);
        const RigLoad load = LoadRigFile(path);
        EXPECT_FALSE(load.rig.has_value()) << c.what;
        EXPECT_EQ(load.error.substr(0, path.size() + c.message.size()), path + c.message) << c.what;
        EXPECT_EQ(load.error.find('\n'), std::string::npos) << c.what << ": one line";
    }
}

// The decoder alone: what it makes of every colour type, and of bytes that
// only start like a PNG.
TEST_F(PartFieldsTest, TheDecoderTakesAnyPngAndRefusesWhatIsNot) {
    // Each format is paired with its number of 8-bit components per pixel, which sizes the buffer
    // and tells below whether there is an alpha.
    for (const auto& [format, channels] : {std::pair{PNG_FORMAT_GRAY, 1},
                                           {PNG_FORMAT_GA, 2},
                                           {PNG_FORMAT_RGB, 3},
                                           {PNG_FORMAT_RGBA, 4}}) {
        // Three pixels with every component 0x40, the alpha included where there is one.
        std::vector<unsigned char> pixels(static_cast<std::size_t>(3 * channels), 0x40);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 3;
        image.height = 1;
        image.format = static_cast<png_uint_32>(format);
        png_alloc_size_t size = 0;
        // With no buffer, libpng just stores the number of bytes needed in `size`; the second call
        // writes into a buffer of that size. A row stride of 0 lets libpng work it out from the
        // width and format.
        ASSERT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr),
                  0);
        std::vector<unsigned char> bytes(size);
        ASSERT_NE(
            png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr),
            0);
        Image decoded;
        std::string error;
        ASSERT_TRUE(DecodePng(bytes, decoded, error)) << error;
        EXPECT_EQ(decoded.width, 3);
        // The formats with 2 and 4 components have an alpha, here 0x40. Those with 1 and 3 have
        // none and must decode as opaque, 0xFF.
        const std::uint32_t alpha = channels % 2 == 0 ? 0x40u : 0xFFu;
        EXPECT_EQ(decoded.pixels[2] >> 24, alpha) << channels << " channels";
        // The low byte is blue, so a grey value has to be copied into the colour channels. It also
        // shows that colour is not multiplied by alpha: 0x40 scaled by an alpha of 0x40 would be
        // about 0x10.
        EXPECT_EQ(decoded.pixels[2] & 0xFFu, 0x40u) << channels << " channels";
    }
    Image untouched;
    // A marker value: the decoder has to leave it alone on both failures below.
    untouched.width = 7;
    std::string error;
    // The full 8-byte signature and 3 more bytes, too few for the length and type that begin a
    // chunk. A check of the signature alone would let this through.
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0};
    EXPECT_FALSE(DecodePng(signature, untouched, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(DecodePng({}, untouched, error));
    // `error` still holds the text of the failure before, so this also shows that the decoder
    // replaces the string and does not add to it.
    EXPECT_EQ(error, "not a PNG file");
    EXPECT_EQ(untouched.width, 7) << "a failure leaves the image as it was";
}

// An image is read only where its name resolves inside the rig file's
// folder: a symbolic link there that leads out of it is refused, by the
// kernel and by the fallback alike, and one that stays inside is followed.
TEST_F(PartFieldsTest, ALinkThatLeadsOutOfTheRigsFolderIsRefused) {
    // The rig's folder is a subfolder here, so that "elsewhere" can lie beside it: within the
    // test's own folder, yet outside the one the rig may read from.
    fs::create_directories(folder / "rig/art");
    fs::create_directories(folder / "elsewhere");
    fs::copy_file(folder / "art/four.png", folder / "rig/art/four.png");
    fs::copy_file(folder / "art/four.png", folder / "elsewhere/four.png");
    // A relative link target is resolved from the folder the link is in, so this one leads to
    // rig/art/four.png and stays inside.
    fs::create_symlink("art/four.png", folder / "rig/near.png");
    fs::create_symlink("../elsewhere/four.png", folder / "rig/far.png");
    fs::create_symlink(folder / "elsewhere/four.png", folder / "rig/absolute.png");
    // Links to folders rather than files: the way out is then in the middle of a path such as
    // away/four.png, so checking the last component alone would miss it.
    fs::create_symlink("../elsewhere", folder / "rig/away");
    fs::create_symlink("..", folder / "rig/up");
    const std::string rig = (folder / "rig").string();
    // The targets outside do exist, so a refusal comes from where they are and not from a file
    // that is absent.
    const struct {
        const char* file;
        bool inside;
    } cases[] = {
        {"art/four.png", true},  {"near.png", true},       {"far.png", false},
        {"absolute.png", false}, {"away/four.png", false}, {"up/elsewhere/four.png", false},
    };
    // Both ways of opening run through the same cases, so the fallback is held to the same answers
    // and error codes as the kernel.
    for (const rigjson::Beneath how : {rigjson::Beneath::Kernel, rigjson::Beneath::Resolved}) {
        for (const auto& c : cases) {
            const std::string what =
                std::string(c.file) +
                (how == rigjson::Beneath::Kernel ? " (kernel)" : " (resolved)");
            errno = 0;
            const int fd = rigjson::OpenBeneath(rig, c.file, O_RDONLY | O_CLOEXEC, how);
            // Saved at once, because close and the calls made while reporting can change errno.
            const int reason = errno;
            if (fd >= 0) close(fd);
            if (c.inside) {
                EXPECT_GE(fd, 0) << what << ": " << std::strerror(reason);
            } else {
                EXPECT_LT(fd, 0) << what;
                // EXDEV marks a path that leads outside and ENOENT a file that is absent; a caller
                // needs the two apart to give the right message.
                EXPECT_EQ(reason, EXDEV) << what << ": " << std::strerror(reason);
            }
        }
        errno = 0;
        EXPECT_LT(rigjson::OpenBeneath(rig, "art/none.png", O_RDONLY, how), 0);
        EXPECT_EQ(errno, ENOENT) << "a missing file is missing, not outside";
    }

    const auto image = [](const std::string& file) {
        return R"([{"name":"four","file":")" + file + R"("}])";
    };
    const std::string path = (folder / "rig/rig.json").string();
    // The temporary stream closes at the end of the statement, before the load. The same path is
    // written again further down, which replaces this text.
    std::ofstream(path) << PartsRig(image("far.png"));
    const RigLoad refused = LoadRigFile(path);
    EXPECT_FALSE(refused.rig.has_value());
    // The whole error is compared here, unlike in the tables of bad cases, so nothing may follow
    // the message.
    EXPECT_EQ(refused.error, path +
                                 ": images[0].file: far.png: a symbolic link leads out of the rig "
                                 "file's folder; an image is found inside it");
    std::ofstream(path) << PartsRig(image("near.png"));
    const RigLoad followed = LoadRigFile(path);
    ASSERT_TRUE(followed.rig.has_value()) << followed.error;
    EXPECT_EQ(followed.rig->images[0].image.width, 4);
}

// Loading says which files it read, as the system knows them, so that the
// program can keep from writing over any of them.
TEST_F(PartFieldsTest, LoadingNamesEveryFileItRead) {
    const std::string path = Write("rig.json", PartsRig());
    const RigLoad load = LoadRigFile(path);
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    // Builds the expected identity from device and inode number, which stay the same whatever path
    // or link leads to the file. It uses EXPECT_EQ because ASSERT_EQ cannot be used in a function
    // that returns a value.
    const auto id = [](const fs::path& file) {
        struct stat info {};
        EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
        return FileId{info.st_dev, info.st_ino};
    };
    // The rig file comes first and its image after it, each with the full path and not the
    // relative one written in the JSON.
    ASSERT_EQ(load.inputs.size(), 2u);
    EXPECT_EQ(load.inputs[0].role, RigInput::RigFile);
    EXPECT_EQ(load.inputs[0].path, path);
    EXPECT_EQ(load.inputs[0].id, id(path));
    EXPECT_EQ(load.inputs[1].role, RigInput::Image);
    EXPECT_EQ(load.inputs[1].path, (folder / "art/four.png").string());
    EXPECT_EQ(load.inputs[1].id, id(folder / "art/four.png"));
    EXPECT_NE(load.inputs[0].id, load.inputs[1].id);
    // The rig file itself was read before its image turned out to be missing, yet a failed load
    // lists no inputs at all.
    EXPECT_TRUE(LoadRigFile(Write("bad.json", PartsRig(R"([{"name":"four","file":"x.png"}])")))
                    .inputs.empty())
        << "a rig that does not load names none";
}

// What the process has read from files so far, as the kernel counts it.
std::uint64_t BytesReadByThisProcess() {
    // Each line is a name with its colon and then a number, which is why the loop can read them in
    // pairs. The rchar count covers read calls even when the data comes from the page cache, so
    // earlier use of a file does not hide a read; it takes in all threads of the process.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    // Without an rchar line the result is 0, and so is the difference between two such calls.
    return 0;
}

// An image file is read only as far as its picture: a small picture with
// 32 MiB of zeros after its pixels (before its end chunk) loads, and only a
// little of the file is read.
TEST_F(PartFieldsTest, AnImageFileIsReadOnlyAsFarAsItsPicture) {
    // Read before the file is overwritten below, as the padded copy is built from these bytes.
    const std::vector<unsigned char> png = Bytes("art/four.png");
    // The file's last chunk is IEND (12 bytes); a chunk of zeros of an
    // unknown, ancillary kind ("zpAd") goes before it.
    std::vector<unsigned char> padded(png.begin(), png.end() - 12);
    // 32 * 1048576 = 33554432, or 0x02000000.
    const std::uint32_t length = 32u << 20;
    // PNG stores a chunk's length with the highest byte first, so the shifts 24, 16, 8 and 0
    // append 02 00 00 00.
    for (int shift = 24; shift >= 0; shift -= 8) {
        padded.push_back(static_cast<unsigned char>(length >> shift));
    }
    padded.insert(padded.end(), {'z', 'p', 'A', 'd'});
    // The zeros of the chunk's data and 4 more for the checksum that ends a chunk; without those 4
    // the end chunk would start at the wrong place.
    padded.resize(padded.size() + length + 4, 0);  // its CRC is never reached
    padded.insert(padded.end(), png.end() - 12, png.end());
    std::ofstream(folder / "art/four.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(padded.data()),
               static_cast<std::streamsize>(padded.size()));
    const std::string path = Write("rig.json", PartsRig());
    // Taken after the files are written, so that apart from the counter's own small reads just the
    // load falls between the two readings.
    const std::uint64_t before = BytesReadByThisProcess();
    const RigLoad load = LoadRigFile(path);
    const std::uint64_t read = BytesReadByThisProcess() - before;
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    EXPECT_EQ(load.rig->images[0].image.width, 4);
    // 4 MiB leaves ample room for the rig file, the picture and buffering, but is an eighth of the
    // padding alone, so a loader that reads the whole image file goes over it.
    EXPECT_LT(read, std::uint64_t{4} << 20) << "of a file of " << padded.size() << " bytes";
}

}  // namespace
