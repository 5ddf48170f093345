/*
 * Checks that edits written as lines of JSON, one operation a line, can be read, written back,
 * applied to a rig and run on rig files with the same result each time. Text goes through
 * ReadEditScript into a list of operations, which ApplyEditScript makes on a rig in memory;
 * RunEditScript does the same on files. One shared script feeds several tests, and its later lines
 * rest on the bones, clips and keys the earlier ones made, so their order matters. Failures are
 * checked as closely: a message of one line, and no partial change to the list, rig or file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "skm/rig/RigFile.h"
#include "tests/support/SameRig.h"
#include "tests/support/ScratchFolder.h"
#include "viewer/edit/Document.h"
#include "viewer/edit/EditScript.h"
#include "viewer/edit/History.h"

namespace skm {
namespace {

// A script that makes a rig from the built-in one: bones, a clip of keys
// with a Bezier, a second clip from the first, part keys left out (the
// built-in rig has no parts).
const char* const kScript =
    R"({"op":"addBone","parent":4,"name":"nail","x":0.5,"y":0.25,"angle":0.1,"length":1.5}
{"op":"renameBone","bone":0,"name":"hip"}

{"op":"setBoneRest","bone":2,"x":2,"y":0.5,"angle":0.3,"scaleX":1.5,"scaleY":1}
{"op":"addClip","name":"wave","duration":2,"loop":true,"frameRate":24}
{"op":"keyBones","clip":0,"time":0,"every":true,"pose":[{"bone":1,"angle":0,"x":2,"y":0,"scaleX":1,"scaleY":1}]}
{"op":"keyBones","clip":0,"time":1,"every":false,"pose":[{"bone":1,"angle":0.8,"x":2,"y":0,"scaleX":1,"scaleY":1},{"bone":5,"angle":0.4,"x":0.5,"y":0.25,"scaleX":1,"scaleY":2}]}
{"op":"setKeyCurve","clip":0,"bone":1,"channel":"rotate","time":0,"curve":[0.25,0.1,0.25,1]}
{"op":"moveKeys","clip":0,"keys":[{"bone":1,"channel":"rotate","time":1}],"delta":0.3,"snap":true}
{"op":"duplicateClip","clip":0,"name":"wave again"}
{"op":"setClipDuration","clip":1,"duration":3}
{"op":"pasteKeys","clip":1,"time":2.5,"keys":[{"bone":1,"channel":"rotate","offset":0,"a":1,"b":0,"curve":"stepped"}]}
{"op":"deleteKeys","clip":1,"keys":[{"bone":5,"channel":"scale","time":1}]}
)";

// Reads the script and makes its operations on a fresh built-in rig, so two calls share nothing.
// The checks are EXPECTs because an ASSERT cannot return from a function that gives back a rig; on
// a failure the message holds the index of the operation that failed and the reason.
Rig Made(const std::string& script) {
    std::vector<Operation> ops;
    std::string error;
    EXPECT_TRUE(ReadEditScript(script, "edits.jsonl", ops, error)) << error;
    Rig rig = BuiltInRig();
    std::size_t failed = 0;
    EXPECT_TRUE(ApplyEditScript(ops, rig, failed, error)) << failed << ": " << error;
    return rig;
}

// The same script makes the same rig file, byte for byte, and the rig it
// describes: the moved key snapped to the clip's 24 frames a second.
TEST(EditScriptTest, AScriptMakesTheSameRigFileEachTime) {
    const Rig first = Made(kScript);
    const Rig second = Made(kScript);
    EXPECT_EQ(RigToJson(first), RigToJson(second));
    EXPECT_EQ(RigDifference(first, second), "");
    ASSERT_EQ(first.clips.size(), 2u);
    EXPECT_EQ(first.boneNames[0], "hip");
    // The built-in rig has bones 0 to 4, so the bone the script adds gets index 5, the number its
    // later keyBones line uses.
    EXPECT_EQ(first.boneNames[5], "nail");
    EXPECT_EQ(first.clips[0].frameRate, 24.0f);
    const Timeline& rotate = first.clips[0].timelines[0];
    ASSERT_EQ(rotate.keys.size(), 2u);
    // The script moves the key at 1 s by 0.3 s with snapping on: 1.3 s is 31.2 frames at 24 a
    // second, which snaps to frame 31, or about 1.2917 s. The division is made in double and then
    // narrowed, and the comparison is exact.
    EXPECT_EQ(rotate.keys[1].time, static_cast<float>(31.0 / 24.0));
    EXPECT_EQ(rotate.keys[0].curve.kind, CurveKind::Bezier);
    EXPECT_EQ(first.clips[1].name, "wave again");
    // The rig file it writes reads back as the same rig.
    const RigLoad back = ParseRig(RigToJson(first), "made.json");
    ASSERT_TRUE(back.rig.has_value()) << back.error;
    EXPECT_EQ(RigDifference(*back.rig, first, false), "");
}

// Every line the writer writes reads back as the operation it was, and is
// written again the same.
TEST(EditScriptTest, EveryLineReadsBackAsItWasWritten) {
    std::vector<Operation> ops;
    std::string error;
    ASSERT_TRUE(ReadEditScript(kScript, "edits.jsonl", ops, error)) << error;
    ops.push_back(SetPartTint{1, 0x80FF2000u});
    ops.push_back(SetPartBlend{0, DrawBlend::Additive});
    ops.push_back(SetPartHidden{0, true});
    ops.push_back(ReorderPart{1, 0});
    MovePartVertices move;
    move.part = 0;
    move.vertices = {0, 3};
    move.dx = -0.5f;
    move.dy = 1e-7f;
    ops.push_back(move);
    AddImagePart image;
    image.path = "images/eye.png";
    image.scale = 0.02f;
    image.bone = 3;
    image.name = "eye";
    ops.push_back(image);
    DeleteBone deleted;
    deleted.bone = 4;
    ops.push_back(deleted);
    ReparentBone reparented;
    reparented.bone = 3;
    reparented.parent = 1;
    ops.push_back(reparented);
    ops.push_back(SetBoneLength{2, 0.1f});
    ops.push_back(RenameClip{0, "w\u00e4ve \"1\"", {}});
    ops.push_back(DeleteClip{1, {}});
    ops.push_back(SetClipLoop{0, false, false});
    ops.push_back(SetClipFrameRate{0, 29.97f, 30.0f});
    ops.push_back(KeyPart{0, 1, PartChannel::Image, 0.5f, 0xFFFFFFFF, -1, {}, {}});
    ops.push_back(KeyPart{0,
                          0,
                          PartChannel::Tint,
                          0.25f,
                          0x12345678u,
                          -1,
                          {CurveKind::Bezier, 0.0f, -0.5f, 1.0f, 1.5f},
                          {}});
    ops.push_back(DeletePartKey{0, 0, PartChannel::Deform, 0.75f, {}});
    ops.push_back(KeyDrawOrder{0, 0.5f, {1, 0}, {}});
    ops.push_back(DeleteDrawOrderKey{0, 0.5f, {}});
    ops.push_back(AddClip{"", 0.0f, false, 1000.0f});
    ops.push_back(MeshPartFromImage{0, 0.25f, 1.5f, 12.0f});
    AutoWeights weights;
    weights.parts = {0};
    weights.method = WeightMethod::Biharmonic;
    ops.push_back(weights);
    PaintWeights paint;
    paint.part = 0;
    paint.bone = 2;
    paint.mode = BrushMode::Smooth;
    paint.radius = 0.75f;
    paint.dabs = {{0.5f, -0.25f}, {0.6f, -0.2f}};
    paint.locked = {1};
    ops.push_back(paint);
    // One flag for each alternative of the Operation variant, set by its index. A kind newly added
    // to the variant fails here until this test has an example of it.
    std::vector<bool> kinds(std::variant_size_v<Operation>, false);
    for (const Operation& op : ops) kinds[op.index()] = true;
    for (std::size_t k = 0; k < kinds.size(); ++k) EXPECT_TRUE(kinds[k]) << "kind " << k;
    const std::string text = EditScriptText(ops);
    std::vector<Operation> again;
    ASSERT_TRUE(ReadEditScript(text, "written.jsonl", again, error)) << error;
    ASSERT_EQ(again.size(), ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(again[i].index(), ops[i].index()) << i;
        // Compared through the line each operation is written as, so only what a script can carry
        // takes part in the comparison.
        EXPECT_EQ(OperationLine(again[i]), OperationLine(ops[i])) << i;
    }
    // The tint is held with its alpha in the top byte and written with it last: 0x80FF2000 has
    // alpha 80 and color ff2000, which gives #ff200080.
    EXPECT_NE(text.find(R"({"op":"setPartTint","part":1,"tint":"#ff200080"})"), std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("dy":1e-07)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"({"op":"auto-weights","parts":[0],"bones":[],"method":"biharmonic"})"),
              std::string::npos)
        << text;
    // Strength and value were not set above, so the line shows their defaults, 0.5 and 1, written
    // out in full.
    EXPECT_NE(text.find(R"("mode":"smooth","radius":0.75,"strength":0.5,"value":1.0,)"
                        R"("dabs":[{"x":0.5,"y":-0.25},{"x":0.6,"y":-0.2}],"locked":[1]})"),
              std::string::npos)
        << text;
}

// A bad line gives one line naming the script's line and the field, and no
// operation at all is read.
TEST(EditScriptTest, ABadLineNamesItsLineAndField) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"{\"op\":\"addClip\",\"name\":\"a\",\"duration\":1,\"loop\":false,\"frameRate\":30}\n"
         "{\"op\":\"deleteClip\",\"clip\":-1}\n",
         "edits.jsonl:2: clip: -1 is not an index, 0 or more"},
        {"\n\n{\"op\":\"deleteClip\"}", "edits.jsonl:3: clip: missing"},
        {"{\"op\":\"deleteClip\",\"clip\":0,\"bone\":1}",
         "edits.jsonl:1: bone: unknown key (known here: op, clip)"},
        {"{\"op\":\"fly\"}",
         "edits.jsonl:1: op: expected the name of an operation (addBone, deleteBone, "},
        {"{\"clip\":0}", "edits.jsonl:1: op: missing"},
        {"[1, 2]", "edits.jsonl:1: the top level: expected an object, found an array"},
        {"{\"op\":\"deleteClip\",",
         "edits.jsonl:1: column 20: not JSON: syntax error while parsing object key"},
        {"{\"op\":\"deleteClip\",\"clip\":1e999}",
         "edits.jsonl:1: number overflow parsing '1e999'; numbers must fit a single-precision "
         "float"},
        {"{\"op\":\"setClipLoop\",\"clip\":0,\"loop\":1}",
         "edits.jsonl:1: loop: expected true or false, found 1"},
        {"{\"op\":\"setClipDuration\",\"clip\":0,\"duration\":1e39}",
         "edits.jsonl:1: duration: 1e+39 is not a finite single-precision number"},
        {"{\"op\":\"deleteKeys\",\"clip\":0,\"keys\":[{\"bone\":1,\"channel\":\"spin\",\"time\":0}]"
         "}",
         "edits.jsonl:1: keys[0].channel: expected \"rotate\", \"translate\", \"scale\", \"skew\" "
         "or \"ikMix\", found the string \"spin\""},
        {"{\"op\":\"setKeyCurve\",\"clip\":0,\"bone\":1,\"channel\":\"rotate\",\"time\":0,"
         "\"curve\":[1,2,3]}",
         "edits.jsonl:1: curve: expected \"linear\", \"stepped\" or [x1, y1, x2, y2], found an "
         "array"},
        {"{\"op\":\"setPartTint\",\"part\":0,\"tint\":\"red\"}", "edits.jsonl:1: tint: "},
        {"{\"op\":\"auto-weights\",\"parts\":[],\"bones\":[],\"method\":\"warm\"}",
         "edits.jsonl:1: method: expected \"heat\" or \"biharmonic\", found the string \"warm\""},
        {"{\"op\":\"paint-weights\",\"part\":0,\"bone\":1,\"mode\":\"blur\",\"radius\":1,"
         "\"strength\":1,\"value\":1,\"dabs\":[],\"locked\":[]}",
         "edits.jsonl:1: mode: expected \"add\", \"subtract\", \"smooth\" or \"replace\", found "
         "the string \"blur\""},
        {"{\"op\":\"paint-weights\",\"part\":0,\"bone\":1,\"mode\":\"add\",\"radius\":1,"
         "\"strength\":1,\"value\":1,\"dabs\":[{\"x\":0}],\"locked\":[]}",
         "edits.jsonl:1: dabs[0].y: missing"},
    };
    for (const auto& c : cases) {
        // The list starts with an operation in it, so the check for emptiness below shows that a
        // failed read clears what it was given, along with lines already read before the bad one.
        std::vector<Operation> ops{AddClip{}};
        std::string error;
        EXPECT_FALSE(ReadEditScript(c.script, "edits.jsonl", ops, error)) << c.script;
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(ops.empty()) << c.script;
    }
}

// A script that cannot be applied whole is applied not at all: the failing
// line's reason, and the rig as it was.
TEST(EditScriptTest, AScriptThatFailsLeavesTheRigAsItWas) {
    std::vector<Operation> ops;
    std::string error;
    // The added last line gives clip 1 the name clip 0 already has, so reading succeeds and the
    // failure comes only when every earlier operation has been made.
    ASSERT_TRUE(ReadEditScript(
        std::string(kScript) + R"({"op":"renameClip","clip":1,"name":"wave"})" + "\n",
        "edits.jsonl", ops, error))
        << error;
    Rig rig = BuiltInRig();
    const Rig opened = rig;
    std::size_t failed = 0;
    EXPECT_FALSE(ApplyEditScript(ops, rig, failed, error));
    EXPECT_EQ(failed, ops.size() - 1);
    EXPECT_EQ(error, "\"wave\" is already the name of animations[0]");
    EXPECT_EQ(RigDifference(rig, opened), "");
}

// A history written as a script and replayed on the rig opened gives the
// rig the history made, byte for byte; seeded random edits, some refused.
TEST(EditScriptTest, AHistoryReplayedAsAScriptGivesTheSameRig) {
    Rig rig = BuiltInRig();
    const Rig opened = rig;
    CHistory history;
    // A fixed seed repeats the same run. The random values are drawn inside braces, which C++
    // evaluates left to right, so the order of the draws is fixed too; in the parentheses of a
    // call it would not be.
    std::mt19937 random(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Operation> made;
    {
        std::vector<Operation> start;
        std::string error;
        ASSERT_TRUE(ReadEditScript(kScript, "edits.jsonl", start, error)) << error;
        // The shared script's operations come first, because the random ones need the sixth bone
        // and the two clips it makes.
        made = std::move(start);
    }
    for (int i = 0; i < 200; ++i) {
        const std::int32_t bone = static_cast<std::int32_t>(random() % 6);
        // Clips 0 and 1 exist and clip 2 does not, so about one in three of the clip edits names a
        // missing clip and is refused.
        const std::size_t clip = random() % 3;
        // Times from 0 to 2 s on the grid of 24 a second leave only about fifty possible values,
        // so an edit has a fair chance of meeting a key that an earlier one set.
        const float time = SnapToFrame(unit(random) * 2.0f, 24.0f);
        switch (random() % 5) {
            case 0:
                made.push_back(KeyBones{clip,
                                        time,
                                        {{bone, {unit(random), unit(random), 0.0f, 1.0f, 1.0f}}},
                                        random() % 2 == 0,
                                        {}});
                break;
            case 1:
                made.push_back(MoveKeys{clip,
                                        {{bone, Channel::Rotate, time}},
                                        unit(random) - 0.5f,
                                        random() % 2 == 0,
                                        {}});
                break;
            case 2:
                made.push_back(DeleteKeys{clip, {{bone, Channel::Translate, time}}, {}});
                break;
            case 3:
                made.push_back(
                    SetKeyCurve{clip,
                                {bone, Channel::Rotate, time},
                                {CurveKind::Bezier, unit(random), 0.0f, unit(random), 1.0f},
                                {}});
                break;
            default: {
                SetBoneRest rest;
                rest.bone = bone;
                rest.x = unit(random);
                rest.angle = unit(random);
                made.push_back(rest);
                break;
            }
        }
    }
    std::size_t applied = 0;
    for (Operation& op : made) {
        std::string error;
        // RevertOperation later gets only an operation and the rig, so what it needs to undo the
        // edit must be in the operation that was applied; that very object is moved into the
        // history. Refused ones are left out, as they changed nothing.
        if (ApplyOperation(op, rig, error)) {
            history.Record(std::move(op));
            ++applied;
        }
    }
    ASSERT_GT(applied, 50u);
    std::string text;
    std::string error;
    ASSERT_TRUE(HistoryScript(history, text, error)) << error;
    std::vector<Operation> replay;
    ASSERT_TRUE(ReadEditScript(text, "history.jsonl", replay, error)) << error;
    ASSERT_EQ(replay.size(), applied);
    Rig again = opened;
    std::size_t failed = 0;
    ASSERT_TRUE(ApplyEditScript(replay, again, failed, error)) << failed << ": " << error;
    EXPECT_EQ(RigDifference(again, rig), "");
    EXPECT_EQ(RigToJson(again), RigToJson(rig));
    // And undone to the start, the opened rig bit for bit.
    for (std::size_t i = history.Done(); i-- > 0;) RevertOperation(history.Step(i), rig);
    // The steps were reverted from the last to the first, as each expects the rig its own edit
    // left. With three steps the loop's i-- > 0 visits 2, 1 and 0 and stops without wrapping the
    // unsigned index.
    EXPECT_EQ(RigDifference(rig, opened), "");
    EXPECT_EQ(RigToJson(rig), RigToJson(opened));
}

class RunEditScriptTest : public ScratchFolderTest {
protected:
    RunEditScriptTest() : ScratchFolderTest("skm-edit-script") {}

    std::string Written(const std::string& name, const std::string& text) {
        // Binary mode keeps the newlines as they are on each platform. The stream is a temporary,
        // so it is flushed and closed at the end of this statement, before the path is handed out
        // to be read.
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
};

// `--edit FILE --script EDITS`: the rig opened, edited and saved, the same
// bytes from the same script every time; or written elsewhere, FILE left
// as it was.
TEST_F(RunEditScriptTest, TheScriptsRigIsSavedTheSameEveryTime) {
    const std::string script = Written("edits.jsonl", kScript);
    std::string error;
    std::string opened;
    ASSERT_TRUE(WriteRigFile(BuiltInRig(), Path("a.json"), error)) << error;
    ASSERT_TRUE(WriteRigFile(BuiltInRig(), Path("b.json"), error)) << error;
    opened = Read(Path("a.json"));
    ASSERT_TRUE(RunEditScript(Path("a.json"), script, "", error)) << error;
    ASSERT_TRUE(RunEditScript(Path("b.json"), script, "", error)) << error;
    const std::string made = Read(Path("a.json"));
    EXPECT_NE(made, opened);
    EXPECT_EQ(Read(Path("b.json")), made);
    EXPECT_EQ(made, RigToJson(Made(kScript)));

    ASSERT_TRUE(WriteRigFile(BuiltInRig(), Path("c.json"), error)) << error;
    ASSERT_TRUE(RunEditScript(Path("c.json"), script, Path("out.json"), error)) << error;
    EXPECT_EQ(Read(Path("c.json")), opened);
    EXPECT_EQ(Read(Path("out.json")), made);
}

// A script knows nothing of the editor's unsaved edits: the recovery file a
// session left beside FILE stays as it was, whether the script saves FILE
// or writes elsewhere, and with FILE left as it was the editor still
// offers it.
TEST_F(RunEditScriptTest, ARecoveryFileIsLeftForTheEditor) {
    const std::string script = Written("edits.jsonl", kScript);
    std::string error;
    for (const bool elsewhere : {true, false}) {
        SCOPED_TRACE(elsewhere ? "--write-rig" : "FILE saved");
        const std::string file = Path("rig.json");
        ASSERT_TRUE(WriteRigFile(BuiltInRig(), file, error)) << error;
        CEditDocument session(BuiltInRig(), file);
        ASSERT_TRUE(session.Do(RenameBone{1, "unsaved"}, error)) << error;
        ASSERT_TRUE(session.WriteRecovery({}, error)) << error;
        const std::string recovery = session.RecoveryPath();
        const std::string unsaved = Read(recovery);
        // The same bytes are put beside the output file too, so that a run clearing the recovery
        // file of either path would be caught.
        Written("out.json.recovery", unsaved);
        ASSERT_TRUE(RunEditScript(file, script, elsewhere ? Path("out.json") : "", error)) << error;
        EXPECT_EQ(Read(recovery), unsaved);
        EXPECT_EQ(Read(Path("out.json.recovery")), unsaved);
        // Asked only when the file was left as it was; once the script has saved over it, the test
        // makes no claim about what the editor offers.
        if (elsewhere) {
            const std::optional<Rig> offered = CEditDocument::FindRecovery(file, error);
            ASSERT_TRUE(offered) << error;
            EXPECT_EQ(RigDifference(*offered, session.GetRig()), "");
        }
    }
}

// A bad line, an edit that cannot be made, or a script that cannot be
// read: one line naming the script's line, and nothing saved.
TEST_F(RunEditScriptTest, ABadScriptSavesNothing) {
    std::string error;
    ASSERT_TRUE(WriteRigFile(BuiltInRig(), Path("rig.json"), error)) << error;
    const std::string opened = Read(Path("rig.json"));
    // The first script fails while it is read, its bad line being the third with the blank one
    // counted. The second reads well and fails when applied, since the rig has only the clip just
    // added; its failed operation is reported by script line too.
    const struct {
        const char* script;
        std::string error;
    } cases[] = {
        {"{\"op\":\"addClip\",\"name\":\"a\",\"duration\":1,\"loop\":false,\"frameRate\":30}\n"
         "\n{\"op\":\"renameClip\",\"clip\":0}\n",
         Path("edits.jsonl") + ":3: name: missing"},
        {"{\"op\":\"addClip\",\"name\":\"a\",\"duration\":1,\"loop\":false,\"frameRate\":30}\n"
         "{\"op\":\"deleteClip\",\"clip\":1}\n",
         Path("edits.jsonl") + ":2: animations[1]: no such clip; the rig has 1"},
    };
    for (const auto& c : cases) {
        const std::string script = Written("edits.jsonl", c.script);
        // Each script is run with an output path and without one: the first must create no file,
        // the second must leave the opened one as it was.
        EXPECT_FALSE(RunEditScript(Path("rig.json"), script, Path("out.json"), error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(RunEditScript(Path("rig.json"), script, "", error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Read(Path("rig.json")), opened);
        EXPECT_FALSE(std::filesystem::exists(Path("out.json")));
    }
    EXPECT_FALSE(RunEditScript(Path("rig.json"), Path("none.jsonl"), "", error));
    EXPECT_EQ(error, Path("none.jsonl") + ": cannot open it: No such file or directory");
    EXPECT_EQ(Read(Path("rig.json")), opened);
    std::filesystem::create_directory(Path("folder.jsonl"));
    EXPECT_FALSE(RunEditScript(Path("rig.json"), Path("folder.jsonl"), "", error));
    EXPECT_EQ(error, Path("folder.jsonl") + ": is a directory, not an edit script");
    EXPECT_EQ(Read(Path("rig.json")), opened);
}

}  // namespace
}  // namespace skm
