/*
 * Checks the reading and writing of rig files from both ends: broken input must give one exact
 * error, and good input must survive a round trip unchanged. Most tests build JSON text from small
 * helpers, each breaking or varying one thing, then pass it to LoadRigFile through a file in the
 * fixture's folder or straight to ParseRig under a made-up name. The two entry points differ:
 * LoadRigFile also poses the rig and refuses one that overflows, while ParseRig takes the numbers
 * as they are. Round trips go through RigToJson and back, and compare bits rather than values. A
 * few tests go on to pose a skeleton and skin a mesh, always in the order Init, angles,
 * UpdateTransforms, mesh Update.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "skm/mesh/SkinnedMesh.h"
#include "skm/rig/Rig.h"
#include "skm/rig/RigFile.h"
#include "skm/skeleton/Skeleton.h"
#include "tests/support/SameClips.h"

using namespace skm;

namespace {

namespace fs = std::filesystem;

// A folder of its own for the files a test writes.
class RigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps two runs of the test program apart and the test's name keeps tests
        // of one run apart, so tests run in parallel do not write over each other's files. The
        // name comes from the test that is running, so this must be worked out here and not before
        // a test has started.
        folder = fs::temp_directory_path() /
                 ("rig-test-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    // Runs even when an ASSERT has ended the test early, so a failed test leaves no folder behind.
    // The pipe and the file without permissions go too, since removing an entry needs rights on
    // the folder and not on the entry.
    void TearDown() override { fs::remove_all(folder); }

    // Puts the text in the folder byte for byte, NUL bytes and line ends included, and returns the
    // path, which the tests then use as the start of the message they expect. The stream is a
    // temporary, closed at the end of its statement, so the file is complete before the path is
    // handed back. Writing a name again replaces the file, which lets a loop over cases use one
    // name.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path folder;
};

// Two bones and two vertices, every field valid; the cases below break one
// thing each.
const std::string kBones =
    R"([{"parent":-1,"x":0,"y":0,"angle":0},{"parent":0,"x":2,"y":0,"angle":0}])";
// One vertex hangs on bone 0 and one on bone 1, so this goes only with at least two bones. A case
// that has a single bone passes vertices of its own, often an empty list, so that the bone's fault
// is the one reported and not an influence on a missing bone.
const std::string kVertices =
    R"([{"x":0,"y":1,"influences":[{"bone":0,"weight":1}]},{"x":2,"y":1,"influences":[{"bone":1,"weight":1}]}])";
// Joins its parts as raw text without checking them, so a case can put an object or broken JSON
// where a list belongs. The extra part follows the vertices directly and so starts with its own
// comma: passing ,"version":5 ends the text in ],"version":5}. The version then stands after the
// bones it governs, so the cases on versions also show that the check does not depend on the order
// of keys.
std::string RigText(const std::string& bones = kBones, const std::string& vertices = kVertices,
                    const std::string& extra = "") {
    return R"({"bones":)" + bones + R"(,"vertices":)" + vertices + extra + "}";
}

// A JSON array of n copies of the item, with commas between them only: three of 0 give [0,0,0],
// and none gives [].
std::string Repeat(const std::string& item, std::size_t n) {
    std::string text = "[";
    for (std::size_t i = 0; i < n; ++i) text += (i ? "," : "") + item;
    return text + "]";
}

// The text n times over with nothing between. The count is of copies, not bytes: 101 copies of a
// two-byte letter make 202 bytes.
std::string Repeated(const std::string& text, std::size_t n) {
    std::string all;
    for (std::size_t i = 0; i < n; ++i) all += text;
    return all;
}

// One case of a table: a label shown when it fails, the whole text of the file, and the exact
// error that follows the path. Since the message is compared in full, a change of wording in the
// loader, or a new key in a list of known keys, means a change here.
struct BadFile {
    const char* what;
    std::string text;
    std::string message;  // what follows "FILE" in the one line
};

// Goes from faults in the text itself, through keys and versions, to single fields and to what
// follows the JSON value. Syntax errors carry a line and a column, and faults of content a path
// such as bones[1].skew. In the truncated case the text is 11 characters long, so the error stands
// at column 12, one past its end.
TEST_F(RigFileTest, EveryFaultGivesOneLineNamingTheFileThePlaceAndTheProblem) {
    // Kept with its brackets, as most uses want a whole list. The case of a parent that is not
    // earlier strips them with substr to put more bones behind the root: root, bone, bone, and
    // then bones[3] with the parent 5.
    const std::string oneBone = R"([{"parent":-1,"x":0,"y":0,"angle":0}])";
    const std::string bone = R"({"parent":0,"x":1,"y":0,"angle":0})";
    // Parents past a signed integer are here because of wrap-around: 18446744073709551615 is 2^64
    // - 1, which as a signed 64-bit number would be -1, the one value a root may have, and
    // 9223372036854775808 is 2^63, the first that does not fit. Texts with a NUL byte are built
    // with an explicit length, as a plain literal would end at that byte.
    const BadFile cases[] = {
        {"empty", "", ": the file is empty; a rig file holds one JSON object"},
        {"truncated", R"({"bones": [)",
         ":1:12: syntax error while parsing value - unexpected end of input; expected '[', '{', "
         "or a literal"},
        {"invalid", "{\n \"bones\": [1,]\n}",
         ":2:14: syntax error while parsing value - unexpected ']'; expected '[', '{', or a "
         "literal"},
        {"not an object", "[]", ": the top level: expected an object, found an array"},
        {"unknown key with a newline in it", RigText(kBones, kVertices, R"(,"tri\ngles":[])"),
         ": tri\\ngles: unknown key (known here: format, version, bones, vertices, triangles, "
         "animations, skinning, ik, images, parts, bind)"},
        {"unknown key", RigText(kBones, kVertices, R"(,"bnoes":[])"),
         ": bnoes: unknown key (known here: format, version, bones, vertices, triangles, "
         "animations, skinning, ik, images, parts, bind)"},
        {"wrong format", RigText(kBones, kVertices, R"(,"format":"obj")"),
         ": format: expected \"skinned-mesh-rig\", found the string \"obj\""},
        {"later version", RigText(kBones, kVertices, R"(,"version":7)"),
         ": version: 7 is not a version this program reads (1 to 6)"},
        // JSON's 0 is unsigned, which once slipped past the lower bound.
        {"version 0", RigText(kBones, kVertices, R"(,"version":0)"),
         ": version: 0 is not a version this program reads (1 to 6)"},
        {"an unknown bind frame", RigText(kBones, kVertices, R"(,"bind":"bone")"),
         ": bind: expected \"joint\" or \"world\", found the string \"bone\""},
        {"a bind frame in version 3", RigText(kBones, kVertices, R"(,"version":3,"bind":"world")"),
         ": bind: a bind frame needs version 4, and the file says 3"},
        {"a skew in version 5",
         RigText(
             R"([{"parent":-1,"x":0,"y":0,"angle":0},{"parent":0,"x":2,"y":0,"angle":0,"skew":0.5}])",
             kVertices, R"(,"version":5)"),
         ": bones[1]: a skew or an inherit mode needs version 6, and the file says 5"},
        {"an inherit mode in version 5",
         RigText(
             R"([{"parent":-1,"x":0,"y":0,"angle":0},{"parent":0,"x":2,"y":0,"angle":0,"inheritScale":false}])",
             kVertices, R"(,"version":5)"),
         ": bones[1]: a skew or an inherit mode needs version 6, and the file says 5"},
        {"a skew of a quarter turn",
         RigText(
             R"([{"parent":-1,"x":0,"y":0,"angle":0},{"parent":0,"x":2,"y":0,"angle":0,"skew":-1.5707964}])"),
         ": bones[1].skew: a quarter turn lays the bone's axes on one line, flattening it beyond "
         "undoing"},
        {"a skew past a float",
         RigText(
             R"([{"parent":-1,"x":0,"y":0,"angle":0},{"parent":0,"x":2,"y":0,"angle":0,"skew":1e39}])"),
         ": bones[1].skew: 1e+39 is not a finite single-precision number"},
        {"a skew of text",
         RigText(
             R"([{"parent":-1,"x":0,"y":0,"angle":0},{"parent":0,"x":2,"y":0,"angle":0,"skew":"0"}])"),
         ": bones[1].skew: expected a number, found the string \"0\""},
        {"an inherit mode of 0",
         RigText(
             R"([{"parent":-1,"x":0,"y":0,"angle":0},{"parent":0,"x":2,"y":0,"angle":0,"inheritRotation":0}])"),
         ": bones[1].inheritRotation: expected true or false, found 0"},
        {"no bones key", R"({"vertices":[]})", ": bones: missing"},
        {"bones not an array", RigText("{}"), ": bones: expected an array, found an object"},
        {"no bones", RigText("[]", "[]"), ": bones: no bones; a rig needs at least its root"},
        {"bone not an object", RigText("[1]"), ": bones[0]: expected an object, found 1"},
        {"missing field", RigText(R"([{"parent":-1,"y":0,"angle":0}])", "[]"),
         ": bones[0].x: missing"},
        {"misspelt field", RigText(R"([{"parent":-1,"x":0,"y":0,"angle":0,"nmae":"a"}])", "[]"),
         ": bones[0].nmae: unknown key (known here: name, parent, x, y, angle, scaleX, "
         "scaleY, length, skew, inheritTranslation, inheritRotation, inheritScale, "
         "inheritReflection)"},
        {"root with a parent", RigText(R"([{"parent":0,"x":0,"y":0,"angle":0}])", "[]"),
         ": bones[0].parent: 0 for bones[0]; the first bone is the root, whose parent is -1"},
        {"parent not earlier",
         RigText("[" + oneBone.substr(1, oneBone.size() - 2) + "," + bone + "," + bone +
                     R"(,{"parent":5,"x":1,"y":0,"angle":0}])",
                 "[]"),
         ": bones[3].parent: 5 is not an earlier bone"},
        {"parent is itself",
         RigText(R"([{"parent":-1,"x":0,"y":0,"angle":0},{"parent":1,"x":0,"y":0,"angle":0}])",
                 "[]"),
         ": bones[1].parent: 1 is not an earlier bone"},
        {"second root",
         RigText(R"([{"parent":-1,"x":0,"y":0,"angle":0},{"parent":-1,"x":0,"y":0,"angle":0}])",
                 "[]"),
         ": bones[1].parent: -1 makes a second root; only bones[0] is the root"},
        {"negative parent",
         RigText(R"([{"parent":-1,"x":0,"y":0,"angle":0},{"parent":-2,"x":0,"y":0,"angle":0}])",
                 "[]"),
         ": bones[1].parent: -2 is not an earlier bone"},
        {"fractional parent",
         RigText(R"([{"parent":-1,"x":0,"y":0,"angle":0},{"parent":0.5,"x":0,"y":0,"angle":0}])",
                 "[]"),
         ": bones[1].parent: expected an integer, found 0.5"},
        {"string for a number", RigText(R"([{"parent":-1,"x":"1","y":0,"angle":0}])", "[]"),
         ": bones[0].x: expected a number, found the string \"1\""},
        {"null for a number", RigText(R"([{"parent":-1,"x":0,"y":0,"angle":null}])", "[]"),
         ": bones[0].angle: expected a number, found null"},
        {"beyond a float", RigText(R"([{"parent":-1,"x":1e39,"y":0,"angle":0}])", "[]"),
         ": bones[0].x: 1e+39 is not a finite single-precision number"},
        {"beyond a double", RigText(R"([{"parent":-1,"x":0,"y":-1e999,"angle":0}])", "[]"),
         ": number overflow parsing '-1e999'; numbers must fit a single-precision float"},
        {"name not a string", RigText(R"([{"name":7,"parent":-1,"x":0,"y":0,"angle":0}])", "[]"),
         ": bones[0].name: expected a string, found 7"},
        {"empty name", RigText(R"([{"name":"","parent":-1,"x":0,"y":0,"angle":0}])", "[]"),
         ": bones[0].name: a name is 1 to 100 characters, found 0"},
        {"same name twice",
         RigText(
             R"([{"name":"arm","parent":-1,"x":0,"y":0,"angle":0},{"name":"arm","parent":0,"x":0,"y":0,"angle":0}])",
             "[]"),
         ": bones[1].name: the string \"arm\" is already the name of bones[0]"},
        {"no vertices key", R"({"bones":)" + oneBone + "}", ": vertices: missing"},
        {"vertex missing influences", RigText(oneBone, R"([{"x":0,"y":0}])"),
         ": vertices[0].influences: missing"},
        {"influence on no bone",
         RigText(kBones, R"([{"x":0,"y":0,"influences":[{"bone":5,"weight":1}]}])"),
         ": vertices[0].influences[0].bone: 5 is not a bone (there are 2)"},
        {"influence on a negative bone",
         RigText(
             kBones,
             R"([{"x":0,"y":0,"influences":[{"bone":1,"weight":0.5},{"bone":-1,"weight":0.5}]}])"),
         ": vertices[0].influences[1].bone: -1 is not a bone (there are 2)"},
        {"five influences",
         RigText(kBones, "[{\"x\":0,\"y\":0,\"influences\":" +
                             Repeat(R"({"bone":0,"weight":0.2})", 5) + "}]"),
         ": vertices[0].influences: 5 influences, more than the limit of 4"},
        {"negative weight",
         RigText(
             kBones,
             R"([{"x":0,"y":0,"influences":[{"bone":0,"weight":1.5},{"bone":1,"weight":-0.5}]}])"),
         ": vertices[0].influences[1].weight: -0.5 is negative; weights are 0 or more"},
        {"influence missing its weight",
         RigText(kBones, R"([{"x":0,"y":0,"influences":[{"bone":0}]}])"),
         ": vertices[0].influences[0].weight: missing"},
        {"triangles not an array", RigText(kBones, kVertices, R"(,"triangles":{})"),
         ": triangles: expected an array, found an object"},
        {"triangle of two", RigText(kBones, kVertices, R"(,"triangles":[[0,1]])"),
         ": triangles[0]: expected 3 vertex indices, found 2"},
        {"triangle past the vertices", RigText(kBones, kVertices, R"(,"triangles":[[0,1,9]])"),
         ": triangles[0][2]: 9 is not a vertex (there are 2)"},
        {"negative triangle corner", RigText(kBones, kVertices, R"(,"triangles":[[-1,0,1]])"),
         ": triangles[0][0]: -1 is not a vertex (there are 2)"},
        {"nested deep", RigText("[" + std::string(10000, '[') + std::string(10000, ']') + "]"),
         ": bones[0]: expected an object, found an array"},
        {"root's parent past a signed integer",
         RigText(R"([{"parent":18446744073709551615,"x":0,"y":0,"angle":0}])", "[]"),
         ": bones[0].parent: 18446744073709551615 for bones[0]; the first bone is the root, "
         "whose parent is -1"},
        {"parent past a signed integer",
         RigText(R"([{"parent":-1,"x":0,"y":0,"angle":0},)"
                 R"({"parent":18446744073709551615,"x":0,"y":0,"angle":0}])",
                 "[]"),
         ": bones[1].parent: 18446744073709551615 is not an earlier bone"},
        {"parent just past a signed integer",
         RigText(R"([{"parent":-1,"x":0,"y":0,"angle":0},)"
                 R"({"parent":9223372036854775808,"x":0,"y":0,"angle":0}])",
                 "[]"),
         ": bones[1].parent: 9223372036854775808 is not an earlier bone"},
        {"name of 101 letters, 202 bytes",
         RigText(
             R"([{"name":")" + Repeated("\u0416", 101) + R"(","parent":-1,"x":0,"y":0,"angle":0}])",
             "[]"),
         ": bones[0].name: a name is 1 to 100 characters, found 101"},
        {"a NUL byte and more after the rig", RigText() + std::string("\0junk", 5),
         ":1:" + std::to_string(RigText().size() + 1) +
             ": a NUL byte after the JSON value; only whitespace may follow it"},
        {"a NUL byte lines after the rig", RigText() + std::string("\n\n  \0", 5),
         ":3:3: a NUL byte after the JSON value; only whitespace may follow it"},
        {"a word after the rig", RigText() + "\n x",
         ":2:2: syntax error while parsing value - invalid literal; last read: '1}]}]}<U+000A> "
         "x'; expected end of input"},
    };
    // The error must equal the path and the message exactly, and a refused file must give no
    // warnings beside its error. The key with a newline in it is what puts the one-line rule to
    // the test: its newline has to come out as a backslash and an n.
    for (const BadFile& c : cases) {
        const std::string path = Write("bad.json", c.text);
        const RigLoad load = LoadRigFile(path);
        EXPECT_FALSE(load.rig.has_value()) << c.what;
        EXPECT_EQ(load.error, path + c.message) << c.what;
        EXPECT_EQ(load.error.find('\n'), std::string::npos) << c.what << ": one line";
        EXPECT_TRUE(load.warnings.empty()) << c.what;
    }
}

// Numbers each a float whose poses are not: a rest pose whose scales and
// offsets multiply past a float, a vertex skinned past one, a clip whose
// curve or keys take a bone there. Each is refused at the path of the bone,
// the vertex or the clip, by the loader and by nothing else: ParseRig reads
// any rig's numbers, so that they can be written back.
TEST_F(RigFileTest, PosesPastAFloatAreRefusedWithTheirPath) {
    // A file that says version 1 may not hold a scale, so these rigs say 2; otherwise the version
    // could be refused before any pose is worked out.
    const std::string v2 = R"(,"version":2)";
    // The root's own scale of 3e38 fits a float, but its child lies 2 along x, and 2 times 3e38 is
    // 6e38, past the largest float of about 3.4e38. So the fault is found at bones[1] and not at
    // the bone that holds the large number.
    const std::string scaledRoot =
        R"([{"parent":-1,"x":0,"y":0,"angle":0,"scaleX":3e38},{"name":"arm","parent":0,"x":2,"y":0,"angle":0}])";
    // Here the root is harmless and the overflow comes one level further down: bone 1 fits with
    // its scale of 2e38, but the hand lies 3 along the axis that it stretches, a distance of 6e38.
    const std::string scaledTwice =
        R"([{"parent":-1,"x":0,"y":0,"angle":0},{"parent":0,"x":1,"y":0,"angle":0.5,"scaleY":2e38},)"
        R"({"name":"hand","parent":1,"x":0,"y":3,"angle":0,"scaleX":3e38}])";
    // Both bone and vertex are finite alone, and the bone's joint at the origin stays finite too.
    // Only the vertex at 3e38 under a scale of 2 passes the limit, so the path has to name the
    // vertex.
    const std::string oneBone = R"([{"parent":-1,"x":0,"y":0,"angle":0,"scaleX":2}])";
    const std::string farVertex = R"([{"x":3e38,"y":0,"influences":[{"bone":0,"weight":1}]}])";
    // Left open on purpose after the key of bone 1: each case adds its channels and then closes
    // the bone, the bones, the clip and the list itself.
    const std::string clip = R"(,"animations":[{"name":"fling","duration":1,"bones":{"1":)";
    // The times in the clip messages are those of the first sampled pose that overflows, at 30
    // samples a second. The curve runs from 0 to 10 with a handle at 1e38, so its peak is far past
    // a float: at 6/30 s it gives about 3.3e38, which still fits, and at 7/30 s, or 0.233333,
    // about 3.7e38. The growing scale is past it at the first step: about 1e9 at 1/30 s, times the
    // root's 3e30, is 3e39.
    const BadFile cases[] = {
        {"a child past its root's scale", RigText(scaledRoot, "[]", v2),
         ": bones[1]: the rest pose puts the bone arm beyond a float's range (about 3.4e38): its "
         "offsets and scales, multiplied down from the root, overflow"},
        {"scales under scales", RigText(scaledTwice, "[]", v2),
         ": bones[2]: the rest pose puts the bone hand beyond a float's range (about 3.4e38): its "
         "offsets and scales, multiplied down from the root, overflow"},
        {"a vertex skinned past a float", RigText(oneBone, farVertex, v2),
         ": vertices[0]: the rest pose puts this vertex beyond a float's range (about 3.4e38): its "
         "offsets and scales, multiplied down from the root, overflow"},
        {"a curve's handle of 1e38",
         RigText(kBones, kVertices,
                 clip + R"({"translate":[{"time":0,"x":0,"y":0,"curve":[0.5,1e38,0.5,1]},)"
                        R"({"time":1,"x":10,"y":10}]}}}])"),
         ": animations[0]: at 0.233333 s the clip puts bones[1] beyond a float's "
         "range (about 3.4e38): its keys, curves and scales overflow"},
        {"keys that scale past a float",
         RigText(
             R"([{"parent":-1,"x":0,"y":0,"angle":0,"scaleX":3e30},{"parent":0,"x":2,"y":0,"angle":0},)"
             R"({"parent":1,"x":1,"y":0,"angle":0}])",
             kVertices,
             clip + R"({"scale":[{"time":0,"x":1,"y":1},{"time":1,"x":3e10,"y":1}]}}}])"),
         ": animations[0]: at 0.0333333 s the clip puts bones[2] beyond a float's range "
         "(about 3.4e38): its keys, curves and scales overflow"},
    };
    for (const BadFile& c : cases) {
        const std::string path = Write("overflow.json", c.text);
        const RigLoad load = LoadRigFile(path);
        EXPECT_FALSE(load.rig.has_value()) << c.what;
        EXPECT_EQ(load.error, path + c.message) << c.what;
        EXPECT_TRUE(load.warnings.empty()) << c.what;
        EXPECT_TRUE(ParseRig(c.text, "overflow.json").rig.has_value()) << c.what;
    }
    // Finite, but where a float keeps no fraction of a unit: loaded, with a
    // warning; a rig of ordinary size has none.
    const std::string path =
        Write("far.json", RigText(R"([{"parent":-1,"x":-4e9,"y":0,"angle":0}])",
                                  R"([{"x":-4e9,"y":1,"influences":[{"bone":0,"weight":1}]}])"));
    // The warning's limit is where floats lose their fractions: from 2^23, about 8.4e6,
    // neighbouring floats are a whole unit apart, and near 4e9 they are 256 apart. Such a rig is
    // still well defined, which is why it loads with a warning where an overflow is an error.
    const RigLoad far = LoadRigFile(path);
    ASSERT_TRUE(far.rig.has_value()) << far.error;
    ASSERT_EQ(far.warnings.size(), 1u);
    EXPECT_EQ(far.warnings[0], path +
                                   ": the rig's poses reach 4e+09 units from the origin, past "
                                   "1e+07, where a float keeps no fraction of a unit; it may be "
                                   "drawn as a speck, or not at all");
    const RigLoad near = LoadRigFile(Write("near.json", RigText()));
    ASSERT_TRUE(near.rig.has_value()) << near.error;
    EXPECT_TRUE(near.warnings.empty());
}

// Clips on two named bones, hip and knee: each case breaks one thing.
std::string ClipRig(const std::string& animations, const std::string& version = "2") {
    // The hip is bones[0] and the knee bones[1], which matters for cases that name a bone by its
    // index. The version is put in as text, and its default of 2 is the lowest that may hold
    // clips. There are no vertices, so a fault can only come from the bones or the clips.
    return R"({"version":)" + version +
           R"(,"bones":[{"name":"hip","parent":-1,"x":0,"y":0,"angle":0},)"
           R"({"name":"knee","parent":0,"x":2,"y":0,"angle":0}],"vertices":[],"animations":)" +
           animations + "}";
}
// A list of one clip. The head is everything before the bones, so a case can drop the name, give a
// bad duration or add a loop or a count of plays without spelling out the rest.
std::string Wave(const std::string& bones,
                 const std::string& head = R"("name":"wave","duration":2)") {
    return "[{" + head + R"(,"bones":)" + bones + "}]";
}

// Paths name a bone the way the file does, by name or by index, so that the text can be searched
// for them. In the case of one bone given twice, knee is written first and yet is reported as the
// repeat of "1": the keys of an object are not visited in the order they are written. Of a Bezier
// curve's four numbers only x1 and x2 are held to [0, 1], being times; y1 and y2 may go beyond.
TEST_F(RigFileTest, EveryFaultInAClipGivesOneLineWithItsPath) {
    const BadFile cases[] = {
        {"times not increasing",
         ClipRig(Wave(
             R"({"knee":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":1},{"time":1,"angle":0}]}})")),
         ": animations[0].bones.knee.rotate[2].time: 1 is not after the key before it (1.0); "
         "times strictly increase"},
        {"negative time", ClipRig(Wave(R"({"knee":{"rotate":[{"time":-0.5,"angle":0}]}})")),
         ": animations[0].bones.knee.rotate[0].time: -0.5 is before the clip's start (0)"},
        {"time past the duration", ClipRig(Wave(R"({"knee":{"rotate":[{"time":3,"angle":0}]}})")),
         ": animations[0].bones.knee.rotate[0].time: 3 is past the clip's duration (2.0)"},
        {"value not finite", ClipRig(Wave(R"({"knee":{"translate":[{"time":0,"x":1e39,"y":0}]}})")),
         ": animations[0].bones.knee.translate[0].x: 1e+39 is not a finite single-precision "
         "number"},
        {"missing value", ClipRig(Wave(R"({"hip":{"scale":[{"time":0,"x":1}]}})")),
         ": animations[0].bones.hip.scale[0].y: missing"},
        {"unknown bone", ClipRig(Wave(R"({"elbow":{"rotate":[{"time":0,"angle":0}]}})")),
         ": animations[0].bones.elbow: no such bone: a key here is a bone's name or its index "
         "(0 to 1)"},
        {"bone index past the bones", ClipRig(Wave(R"({"2":{"rotate":[{"time":0,"angle":0}]}})")),
         ": animations[0].bones.2: no such bone: a key here is a bone's name or its index (0 to "
         "1)"},
        {"one bone twice",
         ClipRig(Wave(
             R"({"knee":{"rotate":[{"time":0,"angle":0}]},"1":{"scale":[{"time":0,"x":1,"y":1}]}})")),
         ": animations[0].bones.knee: bones[1] again; it is \"1\" here already"},
        {"unknown channel", ClipRig(Wave(R"({"knee":{"rotation":[{"time":0,"angle":0}]}})")),
         ": animations[0].bones.knee.rotation: unknown key (known here: rotate, translate, "
         "scale, skew)"},
        {"a keyed skew in version 5",
         ClipRig(Wave(R"({"knee":{"skew":[{"time":0,"angle":0.5}]}})"), "5"),
         ": animations[0].bones: a clip that keys a skew needs version 6, and the file says 5"},
        {"a skew key with an x", ClipRig(Wave(R"({"knee":{"skew":[{"time":0,"x":0.5}]}})"), "6"),
         ": animations[0].bones.knee.skew[0].x: unknown key (known here: time, angle, curve)"},
        {"unknown curve",
         ClipRig(Wave(R"({"knee":{"rotate":[{"time":0,"angle":0,"curve":"smooth"}]}})")),
         ": animations[0].bones.knee.rotate[0].curve: expected \"linear\", \"stepped\" or [x1, "
         "y1, x2, y2], found the string \"smooth\""},
        {"Bezier x past 1",
         ClipRig(Wave(R"({"knee":{"rotate":[{"time":0,"angle":0,"curve":[1.5,0,0.5,1]}]}})")),
         ": animations[0].bones.knee.rotate[0].curve[0]: 1.5 is not within [0, 1]; a curve's x1 "
         "and x2 are times within its segment"},
        {"Bezier x2 below 0",
         ClipRig(Wave(R"({"knee":{"rotate":[{"time":0,"angle":0,"curve":[0.5,0,-0.1,1]}]}})")),
         ": animations[0].bones.knee.rotate[0].curve[2]: -0.1 is not within [0, 1]; a curve's "
         "x1 and x2 are times within its segment"},
        {"Bezier of three",
         ClipRig(Wave(R"({"knee":{"rotate":[{"time":0,"angle":0,"curve":[0.5,0,1]}]}})")),
         ": animations[0].bones.knee.rotate[0].curve: a Bezier curve is [x1, y1, x2, y2], found "
         "3 numbers"},
        {"empty key list", ClipRig(Wave(R"({"knee":{"rotate":[]}})")),
         ": animations[0].bones.knee.rotate: no keys; a channel needs at least one"},
        {"duplicate clip names",
         ClipRig(
             R"([{"name":"wave","duration":1,"bones":{}},{"name":"wave","duration":2,"bones":{}}])"),
         ": animations[1].name: the string \"wave\" is already the name of animations[0]"},
        {"clip without a name", ClipRig(Wave("{}", R"("duration":2)")),
         ": animations[0].name: missing"},
        {"negative duration", ClipRig(Wave("{}", R"("name":"wave","duration":-1)")),
         ": animations[0].duration: -1 is not a duration in seconds from 0 to 86400"},
        {"loop not a Boolean", ClipRig(Wave("{}", R"("name":"wave","duration":1,"loop":1)")),
         ": animations[0].loop: expected true or false, found 1"},
        {"clips in version 1", ClipRig(Wave("{}"), "1"),
         ": animations: clips need version 2, and the file says 1"},
        {"a scale in version 1",
         R"({"version":1,"bones":[{"parent":-1,"x":0,"y":0,"angle":0,"scaleX":2}],"vertices":[]})",
         ": bones[0]: a scale needs version 2, and the file says 1"},
        {"an unknown skinning method",
         R"({"skinning":"quaternion","bones":[{"parent":-1,"x":0,"y":0,"angle":0}],"vertices":[]})",
         ": skinning: expected \"linear\" or \"dual-complex\", found the string \"quaternion\""},
        {"a skinning method in version 1",
         R"({"version":1,"skinning":"linear","bones":[{"parent":-1,"x":0,"y":0,"angle":0}],"vertices":[]})",
         ": skinning: a skinning method needs version 2, and the file says 1"},
        {"a rest scale of 0",
         R"({"bones":[{"parent":-1,"x":0,"y":0,"angle":0,"scaleY":0}],"vertices":[]})",
         ": bones[0].scaleY: 0 would flatten the bone beyond undoing; a rest scale is not 0"},
    };
    for (const BadFile& c : cases) {
        const std::string path = Write("bad.json", c.text);
        const RigLoad load = LoadRigFile(path);
        EXPECT_FALSE(load.rig.has_value()) << c.what;
        EXPECT_EQ(load.error, path + c.message) << c.what;
    }
}

// A clip names bones by name or index, in any order, and comes out ordered
// by bone and channel.
// Constraints on a chain hip, knee, foot, with a target beside it.
std::string IkRig(const std::string& ik, const std::string& version = "2") {
    // The bones are root 0, hip 1, knee 2, foot 3 and goal 4, the indices that the cases use
    // beside the names. The constraints come last in the object, so a case can end its list early
    // and add further keys: those on keyed mixes close the list after the constraint and open an
    // "animations" list, which this function's closing brace then follows.
    return R"({"version":)" + version +
           R"(,"bones":[{"name":"root","parent":-1,"x":0,"y":0,"angle":0},)"
           R"({"name":"hip","parent":0,"x":0,"y":0,"angle":0},)"
           R"({"name":"knee","parent":1,"x":2,"y":0,"angle":0},)"
           R"({"name":"foot","parent":2,"x":2,"y":0,"angle":0},)"
           R"({"name":"goal","parent":0,"x":3,"y":1,"angle":0}],"vertices":[],"ik":)" +
           ik + "}";
}

// A target has to lie outside what its constraint turns, and that means more than the bones
// listed: foot is not among hip and knee, but it hangs below them, so turning the hip would move
// the target being reached for. Goal hangs from the root and stays put. Even an empty list of
// constraints is refused in version 1, since it is the key that needs version 2.
TEST_F(RigFileTest, EveryFaultInAConstraintGivesOneLineWithItsPath) {
    const BadFile cases[] = {
        {"no such bone", IkRig(R"([{"name":"leg","bones":["hip","shin"],"target":"goal"}])"),
         ": ik[0].bones[1]: the string \"shin\" is not the name of a bone"},
        {"bone index past the bones", IkRig(R"([{"name":"leg","bones":[7],"target":"goal"}])"),
         ": ik[0].bones[0]: 7 is not a bone (there are 5)"},
        {"not parent and child",
         IkRig(R"([{"name":"leg","bones":["hip","foot"],"target":"goal"}])"),
         ": ik[0].bones[1]: \"foot\" is not a child of \"hip\"; two bones are a parent and its "
         "child"},
        {"three bones", IkRig(R"([{"name":"leg","bones":[1,2,3],"target":"goal"}])"),
         ": ik[0].bones: a constraint turns one bone or two (a parent and its child), found 3"},
        {"target in its own chain",
         IkRig(R"([{"name":"leg","bones":["hip","knee"],"target":"foot"}])"),
         ": ik[0].target: \"foot\" moves with \"hip\", which the constraint turns: a target lies "
         "outside its chain"},
        {"target the chain's bone", IkRig(R"([{"name":"leg","bones":["knee"],"target":2}])"),
         ": ik[0].target: \"knee\" moves with \"knee\", which the constraint turns: a target "
         "lies outside its chain"},
        {"bend of 2", IkRig(R"([{"name":"leg","bones":["hip","knee"],"target":"goal","bend":2}])"),
         ": ik[0].bend: expected 1 or -1, found 2"},
        {"mix past 1", IkRig(R"([{"name":"leg","bones":["hip"],"target":"goal","mix":1.5}])"),
         ": ik[0].mix: 1.5 is not a mix from 0 to 1"},
        {"mix not finite", IkRig(R"([{"name":"leg","bones":["hip"],"target":"goal","mix":1e40}])"),
         ": ik[0].mix: 1e+40 is not a finite single-precision number"},
        {"same name twice",
         IkRig(
             R"([{"name":"leg","bones":["hip"],"target":"goal"},{"name":"leg","bones":["knee"],"target":"goal"}])"),
         ": ik[1].name: the string \"leg\" is already the name of ik[0]"},
        {"a clip keying no such constraint",
         IkRig(
             R"([{"name":"leg","bones":["hip"],"target":"goal"}],"animations":[{"name":"c","duration":1,"bones":{},"constraints":{"arm":{"ikMix":[{"time":0,"mix":1}]}}}])"),
         ": animations[0].constraints.arm: no such constraint: a key here is the name of one "
         "of the rig's \"ik\""},
        {"a keyed mix past 1",
         IkRig(
             R"([{"name":"leg","bones":["hip"],"target":"goal"}],"animations":[{"name":"c","duration":1,"bones":{},"constraints":{"leg":{"ikMix":[{"time":0,"mix":2}]}}}])"),
         ": animations[0].constraints.leg.ikMix[0].mix: 2 is not a mix from 0 to 1"},
        {"constraints in version 1", IkRig("[]", "1"),
         ": ik: constraints need version 2, and the file says 1"},
        {"unknown key", IkRig(R"([{"name":"leg","bones":["hip"],"target":"goal","weight":1}])"),
         ": ik[0].weight: unknown key (known here: name, bones, target, bend, mix)"},
    };
    for (const BadFile& c : cases) {
        const std::string path = Write("bad.json", c.text);
        const RigLoad load = LoadRigFile(path);
        EXPECT_FALSE(load.rig.has_value()) << c.what;
        EXPECT_EQ(load.error, path + c.message) << c.what;
    }
}

// One chain mixes a name with an index, and the targets are given one way each, so both ways of
// naming must end in the same bone indices. The second constraint leaves out bend and mix to show
// the default bend.
TEST_F(RigFileTest, ConstraintsReadByNameOrIndexAndWriteBackTheSame) {
    const RigLoad load =
        ParseRig(IkRig(R"([{"name":"leg","bones":["hip",2],"target":"goal","bend":-1,"mix":0.25},)"
                       R"({"name":"look","bones":["foot"],"target":4}])"),
                 "ik.json");
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    ASSERT_EQ(load.rig->ik.size(), 2u);
    const IkConstraint& leg = load.rig->ik[0];
    EXPECT_EQ(leg.count, 2);
    EXPECT_EQ(leg.bones[0], 1);
    EXPECT_EQ(leg.bones[1], 2);
    EXPECT_EQ(leg.target, 4);
    EXPECT_EQ(leg.bend, -1);
    EXPECT_EQ(leg.mix, 0.25f);
    EXPECT_EQ(load.rig->ik[1].count, 1);
    EXPECT_EQ(load.rig->ik[1].bend, 1) << "the default";
    // The second reading starts from the text the writer made, so it finds fields that the writer
    // drops or spells in a way the reader does not take. The mix of 0.25 is exact in binary, so
    // plain equality is enough.
    const RigLoad again = ParseRig(RigToJson(*load.rig), "again.json");
    ASSERT_TRUE(again.rig.has_value()) << again.error;
    ASSERT_EQ(again.rig->ik.size(), 2u);
    EXPECT_EQ(again.rig->ik[0].name, "leg");
    EXPECT_EQ(again.rig->ik[0].bones[1], 2);
    EXPECT_EQ(again.rig->ik[0].bend, -1);
    EXPECT_EQ(again.rig->ik[0].mix, 0.25f);
    EXPECT_EQ(again.rig->ik[1].target, 4);
}

// A clip played a count of times reads it, writes it back the same and is
// written as version 5; once, the count is not written. A count that is not
// 1 or more, on a loop, or in a version before 5 is refused.
TEST_F(RigFileTest, AClipPlayedACountOfTimesWritesItBackTheSame) {
    const std::string bones = R"({"knee":{"rotate":[{"time":0,"angle":0},{"time":2,"angle":1}]}})";
    // Each text is read as version 5, and the last column is the version it is written with: the
    // lowest that can hold what the clip says, not the one it was read from. A count of 1 is what
    // a clip has without the key, so it needs no more than version 2, and only then may it stand
    // beside a loop.
    const struct {
        const char* head;
        std::uint32_t plays;
        const char* version;  // written
    } good[] = {{R"("name":"wave","duration":2,"plays":3)", 3, "5"},
                {R"("name":"wave","duration":2,"plays":1)", 1, "2"},
                {R"("name":"wave","duration":2,"loop":true,"plays":1)", 1, "2"},
                {R"("name":"wave","duration":2)", 1, "2"}};
    for (const auto& c : good) {
        const RigLoad load = ParseRig(ClipRig(Wave(bones, c.head), "5"), "plays.json");
        ASSERT_TRUE(load.rig.has_value()) << c.head << ": " << load.error;
        EXPECT_EQ(load.rig->clips[0].plays, c.plays) << c.head;
        const std::string text = RigToJson(*load.rig);
        EXPECT_NE(text.find(std::string("\"version\": ") + c.version), std::string::npos) << text;
        // The search is for the count 3 in so many words, as that is the one count above 1 in the
        // table. A new case with another count needs this line changed with it.
        if (c.plays > 1) {
            EXPECT_NE(text.find("\"loop\":false,\"plays\":3,"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("\"plays\""), std::string::npos) << text;
        }
        const RigLoad back = ParseRig(text, "written.json");
        ASSERT_TRUE(back.rig.has_value()) << back.error;
        EXPECT_EQ(back.rig->clips[0].plays, c.plays) << c.head;
        // Writing what was read back must give the same text, so a rig saved again and again does
        // not drift.
        EXPECT_EQ(RigToJson(*back.rig), text) << c.head;
    }
    // These go through ParseRig, so the start of each message is the name handed to it and no file
    // is written. The version is checked as well as the value: 2 plays are fine in version 5 and
    // refused in version 4.
    const BadFile bad[] = {
        {"no plays", ClipRig(Wave(bones, R"("name":"wave","duration":2,"plays":0)"), "5"),
         ": animations[0].plays: 0 is not a count of plays, 1 or more"},
        {"part of a play", ClipRig(Wave(bones, R"("name":"wave","duration":2,"plays":1.5)"), "5"),
         ": animations[0].plays: expected an integer, a count of plays, 1 or more, found 1.5"},
        {"plays of a loop",
         ClipRig(Wave(bones, R"("name":"wave","duration":2,"loop":true,"plays":2)"), "5"),
         ": animations[0].plays: a clip that loops plays for ever, not 2 times"},
        {"plays in version 4", ClipRig(Wave(bones, R"("name":"wave","duration":2,"plays":2)"), "4"),
         ": animations[0].plays: a count of plays needs version 5, and the file says 4"},
    };
    for (const BadFile& c : bad) {
        const RigLoad load = ParseRig(c.text, "plays.json");
        EXPECT_FALSE(load.rig.has_value()) << c.what;
        EXPECT_EQ(load.error, "plays.json" + c.message) << c.what;
    }
}

// The text gives the knee before bone "0", and the knee's scale before its rotation. What comes
// out is bone 0's translation, then the knee's rotation, then its scale, so the indices used below
// follow that order and not the text's.
TEST_F(RigFileTest, ClipsNameBonesEitherWayAndComeOutInBoneOrder) {
    const RigLoad load = ParseRig(
        ClipRig(Wave(
            R"({"knee":{"scale":[{"time":0,"x":1,"y":1,"curve":"stepped"}],)"
            R"("rotate":[{"time":0,"angle":0},{"time":1,"angle":1.2,"curve":[0.42,0,0.58,1]}]},)"
            R"("0":{"translate":[{"time":2,"x":1,"y":-1}]}})",
            R"("name":"wave","duration":2,"loop":true)")),
        "clips.json");
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    ASSERT_EQ(load.rig->clips.size(), 1u);
    const Clip& clip = load.rig->clips[0];
    EXPECT_EQ(clip.name, "wave");
    EXPECT_EQ(clip.duration, 2.0f);
    EXPECT_TRUE(clip.loop);
    ASSERT_EQ(clip.timelines.size(), 3u);
    EXPECT_EQ(clip.timelines[0].bone, 0);
    EXPECT_EQ(clip.timelines[0].channel, Channel::Translate);
    EXPECT_EQ(clip.timelines[1].channel, Channel::Rotate);
    EXPECT_EQ(clip.timelines[2].channel, Channel::Scale);
    EXPECT_EQ(clip.timelines[2].keys[0].curve.kind, CurveKind::Stepped);
    // The curve sits on the last key of its channel, with no key after it to ease towards, and is
    // still read and kept.
    const Key& eased = clip.timelines[1].keys[1];
    EXPECT_EQ(eased.a, 1.2f);
    EXPECT_EQ(eased.curve.kind, CurveKind::Bezier);
    EXPECT_EQ(eased.curve.x2, 0.58f);
}

// Apart, being large: valgrind's run leaves them out.
TEST_F(RigFileTest, CountsPastTheLimitsAreRefusedWithTheLimitNamed) {
    // The lists are filled with items that are faulty themselves: bare zeros for vertices and
    // triangles, and a first bone whose parent is 0. The error expected is nevertheless the count,
    // so the limit has to be checked before any item is looked at. That order also spares the
    // loader the work on a list it will refuse.
    const std::string oneBone = R"([{"parent":-1,"x":0,"y":0,"angle":0}])";
    const std::string bone = R"({"parent":0,"x":1,"y":0,"angle":0})";
    const BadFile cases[] = {
        {"too many bones", RigText(Repeat(bone, kMaxBones + 1)),
         ": bones: 10001 bones, more than the limit of 10000"},
        {"too many vertices", RigText(oneBone, Repeat("0", kMaxVertices + 1)),
         ": vertices: 500001 vertices, more than the limit of 500000"},
        {"too many triangles",
         RigText(kBones, kVertices, ",\"triangles\":" + Repeat("0", kMaxTriangles + 1)),
         ": triangles: 1000001 triangles, more than the limit of 1000000"},
    };
    for (const BadFile& c : cases) {
        const std::string path = Write("big.json", c.text);
        const RigLoad load = LoadRigFile(path);
        EXPECT_FALSE(load.rig.has_value()) << c.what;
        EXPECT_EQ(load.error, path + c.message) << c.what;
    }
}

// Characters, not bytes: a hundred Cyrillic letters (two bytes each) and a
// hundred four-byte ones make a name of the longest length allowed.
TEST_F(RigFileTest, NamesAreMeasuredInCharacters) {
    // The second letter lies outside the 16-bit range, so counting UTF-16 units would give 200 for
    // it, as counting bytes would give 400. Only a count of whole characters lets both names
    // through at exactly the limit.
    for (const char* letter : {"\u0416", "\U0001F600"}) {
        const std::string name = Repeated(letter, kMaxBoneNameLength);
        const std::string path = Write(
            "names.json",
            RigText(R"([{"name":")" + name + R"(","parent":-1,"x":0,"y":0,"angle":0}])", "[]"));
        const RigLoad load = LoadRigFile(path);
        ASSERT_TRUE(load.rig.has_value()) << load.error;
        EXPECT_EQ(load.rig->boneNames[0], name);
    }
}

// Only whitespace may follow the rig.
TEST_F(RigFileTest, WhitespaceAfterTheRigIsFine) {
    // All four characters that JSON takes as whitespace are here: space, newline, tab and carriage
    // return. The cases above with a word or a NUL byte after the rig are the other side of this
    // rule.
    const RigLoad load = LoadRigFile(Write("spaces.json", RigText() + " \n\t\r\n"));
    EXPECT_TRUE(load.rig.has_value()) << load.error;
}

// Apart, being large: valgrind's run leaves it out. Within every count limit
// a rig can still write out longer than a file may be to read back (400,000
// vertices of four influences take 68 MB); such a rig is not written, and
// the file there is left as it was. One byte fewer is written.
TEST_F(RigFileTest, ARigTooLargeToReadBackIsNotWrittenPastTheLimit) {
    const std::string path = Write("kept.json", "the rig that was here");
    // Spaces are enough, as the text is judged here by its length alone and is not read as a rig.
    // The limit of 67108864 bytes is 64 times 1024 times 1024, and this is one byte more.
    std::string text(kMaxRigFileBytes + 1, ' ');
    std::string error;
    EXPECT_FALSE(WriteRigText(text, path, error));
    EXPECT_EQ(error, path +
                         ": not written: the rig takes 67108865 bytes as a file, more than the "
                         "limit of 67108864 bytes that a rig file is read up to");
    // Reading the old line back shows that the length was checked before the file was opened for
    // writing, since opening it would already have emptied it.
    std::ifstream kept(path);
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, "the rig that was here");

    // Now exactly at the limit, which is still allowed. Reader and writer have to agree on this
    // edge, or a rig could be saved that cannot be opened again.
    text.pop_back();
    EXPECT_TRUE(WriteRigText(text, path, error)) << error;
    EXPECT_EQ(fs::file_size(path), kMaxRigFileBytes);
}

// A pipe has no size to read ahead: it is read in pieces, and one that
// goes on past the limit is refused once it passes it. (Apart, for valgrind.)
TEST_F(RigFileTest, APipeIsReadInPiecesUpToTheLimit) {
    const std::string fifo = (folder / "rig.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Starts a child process to write into the pipe, because opening a pipe for writing waits
    // until someone opens it for reading: done in this process, it would wait for ever. The child
    // closes the stream by ending its statement, which gives the reader its end of file.
    const auto feed = [&](const std::string& text) {
        const pid_t child = fork();
        if (child == 0) {
            std::ofstream(fifo, std::ios::binary) << text;
            // Leaves at once, without running destructors or exit handlers. Otherwise the child
            // would carry on as a second copy of the test program and remove the folder under the
            // parent.
            _exit(0);
        }
        return child;
    };
    // The spaces make the text longer than the 64 KiB a Linux pipe usually holds, so it cannot
    // arrive in one piece. They are whitespace after the rig, and so do not stop it from loading.
    pid_t child = feed(RigText() + std::string(200'000, ' '));
    RigLoad load = LoadRigFile(fifo);
    // Waiting has to come after the load: the child cannot finish before the pipe is read, so the
    // other order would hang.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(load.rig.has_value()) << load.error;

    child = feed(std::string(kMaxRigFileBytes + 1, ' '));
    load = LoadRigFile(fifo);
    kill(child, SIGKILL);  // it may still be writing what was not read
    waitpid(child, nullptr, 0);
    // No size is named, unlike the message for an ordinary file, since the loader stops once it is
    // past the limit and never learns how much was to come.
    EXPECT_EQ(load.error, fifo + ": more than the limit of 67108864 bytes");
}

TEST_F(RigFileTest, FilesThatCannotBeReadAsRigsSaySo) {
    const std::string missing = (folder / "missing.json").string();
    EXPECT_EQ(LoadRigFile(missing).error, missing + ": cannot open it: No such file or directory");
    // A directory needs a check of its own, as opening one for reading can succeed on Linux and
    // only reading from it fails.
    EXPECT_EQ(LoadRigFile(folder.string()).error,
              folder.string() + ": is a directory, not a rig file");

    // A sparse file past the size limit: refused before a byte is read.
    const std::string huge = Write("huge.json", "");
    fs::resize_file(huge, kMaxRigFileBytes + 1);
    EXPECT_EQ(LoadRigFile(huge).error,
              huge + ": 67108865 bytes, more than the limit of 67108864 bytes");

    if (geteuid() != 0) {  // root reads every file
        const std::string locked = Write("locked.json", RigText());
        // Takes away every permission, the owner's included. The superuser is not held to them and
        // would read the file all the same, hence the condition around this.
        chmod(locked.c_str(), 0);
        EXPECT_EQ(LoadRigFile(locked).error, locked + ": cannot open it: Permission denied");
    }
}

TEST_F(RigFileTest, WeightsThatDoNotSumToOneWarnAndAreKeptAsTheyAre) {
    const std::string path = Write(
        "weights.json",
        RigText(
            kBones,
            R"([{"x":0,"y":1,"influences":[{"bone":0,"weight":0.5}]},)"
            R"({"x":2,"y":1,"influences":[{"bone":0,"weight":0.4},{"bone":1,"weight":0.6004}]},)"
            R"({"x":2,"y":1,"influences":[{"bone":0,"weight":0.4},{"bone":1,"weight":0.6}]},)"
            R"({"x":3,"y":3,"influences":[]}])"));
    const RigLoad load = LoadRigFile(path);
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    // The four sums are 0.5, 1.0004, 1.0 and none. Only the first is further than 0.001 from 1;
    // the last vertex has no influences, so there is no sum to judge.
    ASSERT_EQ(load.warnings.size(), 1u) << "within 1e-3 of 1, and no influence at all, are fine";
    EXPECT_EQ(load.warnings[0],
              path + ": vertices[0]: the weights sum to 0.5, not 1; they are used as they are");
    // The weight stays 0.5 and is not scaled up to 1, in keeping with the warning's words, so a
    // rig written back holds the weights it came with.
    EXPECT_EQ(load.rig->vertices[0].weight[0], 0.5f);
    EXPECT_EQ(load.rig->vertices[0].influenceCount, 1);
    EXPECT_EQ(load.rig->vertices[3].influenceCount, 0);
}

// memcmp, which must not be handed the null data of an empty vector.
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
    // Comparing bytes tells -0 from 0, which comparing floats does not. It suits only flat types:
    // a pointer would be compared by its address and not by what it points to, which is why names
    // and clips are compared by other means below.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Every field of the rig, floats bit for bit.
void ExpectSameBits(const Rig& a, const Rig& b) {
    // These are EXPECTs, so one call reports each part that differs and the calling test goes on.
    // A failure shows a line in this function, not the caller's.
    EXPECT_TRUE(SameBits(a.bones, b.bones));
    EXPECT_TRUE(SameBits(a.vertices, b.vertices));
    EXPECT_TRUE(SameBits(a.triangles, b.triangles));
    EXPECT_EQ(a.boneNames, b.boneNames);
    EXPECT_TRUE(SameClips(a.clips, b.clips));
    EXPECT_EQ(a.skinning, b.skinning);
}

TEST_F(RigFileTest, TheBuiltInRigWrittenAndReadBackIsTheSameBitForBit) {
    const Rig builtIn = BuiltInRig();
    const RigLoad load = ParseRig(RigToJson(builtIn), "builtin.json");
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    EXPECT_TRUE(load.warnings.empty());
    ExpectSameBits(builtIn, *load.rig);

    // Built from either, and posed alike, the skeleton and the mesh agree to
    // the last bit: the bone 1 at 0.5 case, then a pose of every bone.
    CSkeleton fromBuiltIn(builtIn.bones);
    CSkeleton fromFile(load.rig->bones);
    ASSERT_TRUE(fromBuiltIn.Init());
    ASSERT_TRUE(fromFile.Init());
    // Each mesh is built on its own skeleton and takes that skeleton's current pose whenever it is
    // updated, so it is built once here and follows the poses set below.
    CSkinnedMesh meshA(fromBuiltIn, builtIn.vertices);
    CSkinnedMesh meshB(fromFile, load.rig->vertices);
    // Five angles, one for each bone of the built-in rig. The first pose turns a single bone and
    // the second turns all five, so differences that build up down the chain would show.
    for (const std::vector<float>& pose : {std::vector<float>{0, 0.5f, 0, 0, 0},
                                           std::vector<float>{0.5f, -0.25f, 1.25f, 3.0f, -2.0f}}) {
        for (std::size_t b = 0; b < pose.size(); ++b) {
            fromBuiltIn.Angle(b) = pose[b];
            fromFile.Angle(b) = pose[b];
        }
        // The order matters: UpdateTransforms turns the angles into matrices, and only then can
        // Update skin the vertices with them. Called the other way round, a mesh would show the
        // pose before.
        fromBuiltIn.UpdateTransforms();
        fromFile.UpdateTransforms();
        meshA.Update();
        meshB.Update();
        EXPECT_EQ(std::memcmp(fromBuiltIn.Bones().data(), fromFile.Bones().data(),
                              fromFile.Bones().size_bytes()),
                  0);
        EXPECT_EQ(std::memcmp(fromBuiltIn.InverseBind().data(), fromFile.InverseBind().data(),
                              fromFile.InverseBind().size_bytes()),
                  0);
        EXPECT_EQ(std::memcmp(meshA.Vertices().data(), meshB.Vertices().data(),
                              meshB.Vertices().size_bytes()),
                  0);
    }
    // The worked numbers: vertex 6 with bone 1 at 0.5 (the first pose).
    fromFile.Angle(0) = 0;
    // The loop above left all five bones turned, so each angle is set again here, the others to 0,
    // before the numbers are compared.
    fromFile.Angle(1) = 0.5f;
    for (std::size_t b = 2; b < 5; ++b) fromFile.Angle(b) = 0;
    fromFile.UpdateTransforms();
    meshB.Update();
    // The expected values are given to four decimals, and the tolerance of 5e-5 is half a unit in
    // the last of them.
    EXPECT_NEAR(meshB.Vertices()[6].skinnedX, 5.0309f, 5e-5f);
    EXPECT_NEAR(meshB.Vertices()[6].skinnedY, 2.7953f, 5e-5f);
}

// A bone's skew and inherit modes read as given, and a rig with them written
// as version 6 and read back bit for bit; a rig without them has no such key.
TEST_F(RigFileTest, SkewsAndInheritModesReadAndWriteBackTheSame) {
    // Bone 0 gives no mode and shows the defaults, bone 1 drops its parent's translation, bone 2
    // its rotation and scale, and bone 3 its reflection. Bone 3 also says inheritScale true, which
    // is the default spelled out.
    const std::string bones =
        R"([{"parent":-1,"x":0,"y":0,"angle":0},)"
        R"({"parent":0,"x":2,"y":0,"angle":0.5,"skew":-0.3,"inheritTranslation":false},)"
        R"({"parent":1,"x":1,"y":0,"angle":0,"inheritRotation":false,"inheritScale":false},)"
        R"({"parent":1,"x":1,"y":1,"angle":0,"skew":1e-30,"inheritReflection":false,"inheritScale":true}])";
    const RigLoad load = ParseRig(RigText(bones, "[]"), "modes.json");
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    const std::vector<BoneSetup>& read = load.rig->bones;
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].skew, 0.0f);
    EXPECT_TRUE(read[0].inheritTranslation && read[0].inheritRotation && read[0].inheritScale &&
                read[0].inheritReflection);
    EXPECT_EQ(read[1].skew, -0.3f);
    EXPECT_FALSE(read[1].inheritTranslation);
    EXPECT_TRUE(read[1].inheritRotation && read[1].inheritScale && read[1].inheritReflection);
    EXPECT_FALSE(read[2].inheritRotation || read[2].inheritScale);
    EXPECT_TRUE(read[2].inheritTranslation && read[2].inheritReflection);
    EXPECT_EQ(read[3].skew, 1e-30f);
    EXPECT_FALSE(read[3].inheritReflection);

    const std::string text = RigToJson(*load.rig);
    EXPECT_NE(text.find("\"version\": 6"), std::string::npos) << text;
    // The closing brace is part of what is searched for: it shows that nothing follows the one
    // mode that is off, so modes that are on are not written.
    EXPECT_NE(text.find(R"("skew":-0.3,"inheritTranslation":false})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("inheritRotation":false,"inheritScale":false})"), std::string::npos)
        << text;
    const RigLoad again = ParseRig(text, "again.json");
    ASSERT_TRUE(again.rig.has_value()) << again.error;
    ExpectSameBits(*load.rig, *again.rig);
    EXPECT_EQ(RigToJson(*again.rig), text);

    // A -0 skew is no skew: nothing written, the version as before.
    const RigLoad plain = ParseRig(
        RigText(R"([{"parent":-1,"x":0,"y":0,"angle":0,"skew":-0.0,"inheritScale":true}])", "[]"),
        "plain.json");
    ASSERT_TRUE(plain.rig.has_value()) << plain.error;
    const std::string plainText = RigToJson(*plain.rig);
    EXPECT_EQ(plainText.find("skew"), std::string::npos) << plainText;
    EXPECT_EQ(plainText.find("inherit"), std::string::npos) << plainText;
    EXPECT_NE(plainText.find("\"version\": 1"), std::string::npos) << plainText;
}

// Random rigs with awkward numbers (tiny, huge, negative zero, subnormal):
// every float reads back as itself.
TEST_F(RigFileTest, RandomRigsWrittenAndReadBackAreTheSameBitForBit) {
    // The seed is fixed, so a failure comes back on the next run. The generator's numbers are the
    // same with any standard library but those of the distributions are not, so another library
    // may make other rigs.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-40, 38);
    // One call in eight gives -0, one a subnormal of 0 to 99 of the smallest steps, and one a
    // value anywhere up to the largest float of either sign. The rest are ordinary: % keeps the
    // sign of the exponent, so -40 gives -4 and 38 gives 2, and the power of ten stays between -5
    // and 5.
    const auto awkward = [&]() -> float {
        switch (random() % 8) {
            case 0:
                return -0.0f;
            case 1:
                return std::numeric_limits<float>::denorm_min() *
                       static_cast<float>(random() % 100);
            case 2:
                return std::numeric_limits<float>::max() * unit(random);
            default:
                return unit(random) * std::pow(10.0f, static_cast<float>(exponent(random) % 6));
        }
    };
    for (int round = 0; round < 20; ++round) {
        Rig rig;
        const int bones = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < bones; ++i) {
            // A parent must be an earlier bone, and random() % i gives 0 to i - 1. The root is
            // taken out first, which also avoids a division by 0.
            rig.bones.push_back({i == 0 ? -1 : static_cast<std::int32_t>(random() % i), awkward(),
                                 awkward(), awkward()});
            // Quotes and a backslash have to be escaped in JSON; the \\n here is a backslash and
            // the letter n, not a newline. The index keeps the names apart, since a repeated name
            // is refused, while bones without a name may be many.
            rig.boneNames.push_back(random() % 2 ? "bone \"" + std::to_string(i) + "\"\\n" : "");
        }
        for (int i = 0; i < 200; ++i) {
            MeshVertex v{};
            v.x = awkward();
            v.y = awkward();
            // From 0 to 4 influences, both ends included, as 4 is the most a vertex may have.
            v.influenceCount = static_cast<std::int32_t>(random() % 5);
            for (int k = 0; k < v.influenceCount; ++k) {
                v.boneIndex[k] = static_cast<std::int32_t>(random() % bones);
                // Negative weights are refused, so the sign is taken off. The sums are left far
                // from 1 on purpose: that brings a warning, not an error, and only errors count
                // below.
                v.weight[k] = std::fabs(awkward());
            }
            rig.vertices.push_back(v);
        }
        for (int i = 0; i < 50; ++i) {
            rig.triangles.push_back({{static_cast<std::int32_t>(random() % 200),
                                      static_cast<std::int32_t>(random() % 200),
                                      static_cast<std::int32_t>(random() % 200)}});
        }
        // Half the rounds with scales and clips: a version 2 file.
        if (round % 2 == 1) {
            // The rounds with clips are the odd ones, and of these 1, 5, 9, 13 and 17 change the
            // skinning method too, so the others keep the one a rig starts with.
            if (round % 4 == 1) rig.skinning = SkinningMethod::DualComplex;
            for (BoneSetup& b : rig.bones) {
                if (random() % 3 == 0) {
                    const float scale = awkward();
                    b.scaleX = scale == 0.0f ? 2.0f : scale;  // a rest scale is never 0
                }
                if (random() % 3 == 0) b.scaleY = -0.5f;
            }
            for (int c = 0; c < 3; ++c) {
                Clip clip{"clip " + std::to_string(c),
                          1.0f + static_cast<float>(random() % 5),
                          random() % 2 == 0,
                          {},
                          {},
                          {}};
                // Moves up by 1 to 3 bones, so some have no timelines, and goes through the
                // channels in the order the reader returns them. Made in another order, the clips
                // would come back arranged differently and not match.
                for (int bone = 0; bone < bones; bone += 1 + static_cast<int>(random() % 3)) {
                    for (const Channel channel :
                         {Channel::Rotate, Channel::Translate, Channel::Scale}) {
                        if (random() % 2 == 0) continue;
                        Timeline timeline{bone, channel, {}};
                        float time = 0.0f;
                        // The limit is drawn anew on each pass, so short lists are likelier than
                        // long ones. The first pass always runs, as 0 is below any limit, which
                        // gives the one key a channel needs; there are never more than 6.
                        for (int k = 0; k < 1 + static_cast<int>(random() % 6); ++k) {
                            Curve curve;
                            if (k % 3 == 1) curve.kind = CurveKind::Stepped;
                            if (k % 3 == 2) {
                                // x1 and x2 have to be within [0, 1], hence the absolute values of
                                // numbers from -1 to 1. The y values have no such bounds and can
                                // be anything awkward gives.
                                curve = {CurveKind::Bezier, std::fabs(unit(random)), awkward(),
                                         std::fabs(unit(random)), awkward()};
                            }
                            // A rotation has only an angle in the file, so a second value would be
                            // lost in writing. It is left at 0 here, as it is when read.
                            timeline.keys.push_back({time, awkward(),
                                                     channel == Channel::Rotate ? 0.0f : awkward(),
                                                     curve});
                            // Times must strictly increase, and steps of 0.125, 0.25 or 0.375 are
                            // exact in a float, so no two can round to the same time. A key past
                            // the clip's end would be refused: in a clip of 1 s, steps of 0.375
                            // give 0, 0.375 and 0.75, and the break comes at 1.125.
                            time += 0.125f * static_cast<float>(1 + random() % 3);
                            if (time > clip.duration) break;
                        }
                        clip.timelines.push_back(timeline);
                    }
                }
                rig.clips.push_back(clip);
            }
        }
        // Has to be ParseRig: numbers this large would overflow in a pose, and LoadRigFile would
        // refuse many of these rigs for that.
        const RigLoad load = ParseRig(RigToJson(rig), "random.json");
        ASSERT_TRUE(load.rig.has_value()) << "round " << round << ": " << load.error;
        ExpectSameBits(rig, *load.rig);
    }
}

// The shipped strip bent far at its elbow: linear blend skinning pulls the
// vertices blended across the elbow in towards the joint, dual-complex
// skinning keeps them at their distance from it.
TEST(StripSkinningTest, DualComplexKeepsTheElbowsVerticesAtTheirDistance) {
    const RigLoad load = LoadRigFile(std::string(SKM_SOURCE_DIR) + "/rigs/strip.json");
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    const Rig& rig = *load.rig;
    // FindBone gives a negative number for a name it does not find, so this is checked before it
    // is used as an index.
    const int elbow = FindBone(rig, "elbow");
    ASSERT_GE(elbow, 0);
    CSkeleton skeleton(rig.bones);
    ASSERT_TRUE(skeleton.Init());
    // Taken after Init and before any bone is turned: Init alone has put the bones in their rest
    // pose. The last column of the joint's matrix is its position.
    const Point2D joint = {skeleton.Bones()[elbow].joint.m02, skeleton.Bones()[elbow].joint.m12};
    // An angle of 2.6 is about 149 degrees, nearly folded back. A vertex blended half and half
    // across such a turn would by linear blending end at cos(1.3) of its distance, about 0.27,
    // which leaves the limits below ample room.
    skeleton.Angle(static_cast<std::size_t>(elbow)) = 2.6f;
    skeleton.UpdateTransforms();
    // The elbow's joint does not move when the elbow turns.
    ASSERT_EQ(skeleton.Bones()[elbow].joint.m02, joint.x);

    // Skins the same pose with the given method in a mesh of its own and returns the smallest
    // ratio of a vertex's distance from the joint after skinning to that at rest: 1 means kept, 0
    // means pulled onto the joint.
    const auto worst = [&](SkinningMethod method) {
        CSkinnedMesh mesh(skeleton, rig.vertices, rig.triangles);
        mesh.SetSkinning(method);
        mesh.Update();
        float least = 1e9f;
        int blended = 0;
        for (const MeshVertex& v : mesh.Vertices()) {
            const float rest = std::hypot(v.x - joint.x, v.y - joint.y);
            // Vertices on a single bone move rigidly and keep their distance with either method,
            // and those further than 1.5 from the joint are not part of the bend, so both would
            // only blur the result.
            if (v.influenceCount < 2 || rest > 1.5f) continue;
            ++blended;
            least = std::min(least, std::hypot(v.skinnedX - joint.x, v.skinnedY - joint.y) / rest);
        }
        // Without this a strip with no blended vertices would leave the ratio at its start of 1e9,
        // and the test of the dual-complex method would pass with nothing measured.
        EXPECT_GT(blended, 4) << "the case needs blended vertices near the elbow";
        return least;
    };
    const float linear = worst(SkinningMethod::Linear);
    const float dual = worst(SkinningMethod::DualComplex);
    EXPECT_LT(linear, 0.6f) << "linear blending collapses the elbow";
    EXPECT_GT(dual, 0.9f) << "dual-complex blending keeps its volume";
    std::printf(
        "nearest to the elbow, as a share of the rest distance: linear %.3f, dual-complex %.3f\n",
        static_cast<double>(linear), static_cast<double>(dual));
}

// A bone's length is optional: absent, the bone holds none (negative), and
// the file written names none; present, it reads and writes back bit for
// bit, 0 and the awkward floats included.
TEST_F(RigFileTest, BoneLengthsReadAndWriteBackBitForBit) {
    const RigLoad plain = ParseRig(RigText(), "plain.json");
    ASSERT_TRUE(plain.rig.has_value()) << plain.error;
    // No length is held as a negative number and not as 0, because 0 is a length a file may give.
    EXPECT_LT(plain.rig->bones[1].length, 0.0f);
    EXPECT_EQ(RigToJson(*plain.rig).find("length"), std::string::npos);

    const RigLoad read = ParseRig(
        RigText(
            R"([{"parent":-1,"x":0,"y":0,"angle":0},{"parent":0,"x":2,"y":0,"angle":0,"length":60.5}])"),
        "read.json");
    ASSERT_TRUE(read.rig.has_value()) << read.error;
    EXPECT_LT(read.rig->bones[0].length, 0.0f);
    EXPECT_EQ(read.rig->bones[1].length, 60.5f);

    // -0 is among the lengths taken: it is not below 0, so it is not refused as negative, and its
    // sign has to survive the trip. The smallest and largest floats check that enough digits are
    // written at both ends of the range.
    for (const float length : {0.0f, -0.0f, 60.5f, std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::max(), 0.1f, 1e-30f}) {
        Rig rig = *read.rig;
        rig.bones[0].length = length;
        const std::string text = RigToJson(rig);
        const RigLoad back = ParseRig(text, "back.json");
        ASSERT_TRUE(back.rig.has_value()) << length << ": " << back.error;
        ExpectSameBits(rig, *back.rig);
        EXPECT_EQ(RigToJson(*back.rig), text);
    }
}

TEST_F(RigFileTest, BadBoneLengthsAreRefusedWithTheirPath) {
    // Puts the value in as raw text, so that a string, null or a number past a float can stand
    // where the length belongs.
    const auto withLength = [](const std::string& value) {
        return RigText(
            R"([{"parent":-1,"x":0,"y":0,"angle":0},{"parent":0,"x":2,"y":0,"angle":0,"length":)" +
            value + "}]");
    };
    // -1e-45 rounds to the smallest negative float, about -1.4e-45, and not to -0, so it still
    // counts as negative. It marks the edge between what is refused here and the -0 that is read
    // above.
    const BadFile cases[] = {
        {"negative", withLength("-1"),
         ": bones[1].length: -1 is negative; a bone's length is 0 or more"},
        {"the least negative", withLength("-1e-45"),
         ": bones[1].length: -1e-45 is negative; a bone's length is 0 or more"},
        {"not a number", withLength(R"("long")"),
         ": bones[1].length: expected a number, found the string \"long\""},
        {"null", withLength("null"), ": bones[1].length: expected a number, found null"},
        {"past a float", withLength("1e39"),
         ": bones[1].length: 1e+39 is not a finite single-precision number"},
    };
    for (const BadFile& c : cases) {
        const RigLoad load = ParseRig(c.text, "bad.json");
        EXPECT_FALSE(load.rig.has_value()) << c.what;
        EXPECT_EQ(load.error, "bad.json" + c.message) << c.what;
    }
}

TEST_F(RigFileTest, TheShippedRigsAndTheDocumentedExampleLoadCleanly) {
    for (const char* name :
         {"rigs/builtin.json", "rigs/tree.json", "rigs/strip.json", "rigs/reach.json"}) {
        const RigLoad load = LoadRigFile(std::string(SKM_SOURCE_DIR) + "/" + name);
        // ASSERT and not EXPECT: the comparison after the loop takes the built-in file's rig
        // without asking again whether it loaded.
        ASSERT_TRUE(load.rig.has_value()) << name << ": " << load.error;
        // The message is only put together when the check fails, and then there is a first warning
        // to show; with an empty list front() is not reached.
        EXPECT_TRUE(load.warnings.empty()) << name << ": " << load.warnings.front();
    }
    // The shipped built-in rig is the built-in rig.
    ExpectSameBits(BuiltInRig(),
                   *LoadRigFile(std::string(SKM_SOURCE_DIR) + "/rigs/builtin.json").rig);

    // The complete example in the format's documentation.
    std::ifstream doc(std::string(SKM_SOURCE_DIR) + "/docs/rig-format.md");
    // The parentheses around the first iterator are needed: without them this line would declare a
    // function and not a string.
    const std::string text((std::istreambuf_iterator<char>(doc)), std::istreambuf_iterator<char>());
    const std::size_t start = text.find("```json\n");
    ASSERT_NE(start, std::string::npos);
    // The opening mark is 8 characters long, three backquotes, the word json and a newline, so the
    // example starts 8 past it and ends before the next three backquotes. The first such block in
    // the document is the one taken: another put before it would be tested instead.
    const std::size_t end = text.find("```", start + 8);
    const RigLoad example = ParseRig(text.substr(start + 8, end - start - 8), "the example");
    ASSERT_TRUE(example.rig.has_value()) << example.error;
    EXPECT_EQ(example.rig->bones.size(), 5u);
    EXPECT_EQ(FindBone(*example.rig, "three"), 3);
    // The example is the built-in rig with a name for each of its five bones and two triangles
    // added. Whoever changes the built-in rig has to change the example in the document with it,
    // or this comparison fails.
    Rig named = BuiltInRig();
    named.boneNames = {"root", "one", "two", "three", "four"};
    named.triangles = {{{0, 1, 2}}, {{1, 3, 2}}};
    ExpectSameBits(named, *example.rig);
}

}  // namespace
