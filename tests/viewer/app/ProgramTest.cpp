#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "skm/rig/RigFile.h"
#include "tests/support/Arguments.h"
#include "tests/support/RecordingEngine.h"
#include "viewer/app/Application.h"
#include "viewer/app/FrameCallbacks.h"
#include "viewer/app/Program.h"
#include "viewer/app/Viewer.h"
#include "viewer/draw/EnginePointer.h"

using namespace skm;

namespace {

using Op = EngineCall::Op;

Invocation Prepare(std::initializer_list<const char*> args) {
    Arguments arguments(args);
    return PrepareRun(arguments.Count(), arguments.Values());
}

// Every test starts from the built-in rig, as the program does.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_recorder.Reset();
        UseRig(BuiltInRig());
    }
    void TearDown() override {
        g_hge = nullptr;
        UseRig(BuiltInRig());
    }
    std::string TempPath(const char* name) {
        return ::testing::TempDir() + "program-test-" + std::to_string(getpid()) + "-" + name;
    }
};

TEST_F(ProgramTest, NoArgumentsChangeNothing) {
    const Invocation run = Prepare({});
    EXPECT_FALSE(run.done);
    EXPECT_TRUE(run.start.pose.empty());
    EXPECT_TRUE(run.start.pictureFile.empty());
}

TEST_F(ProgramTest, TheBuiltInRigFromUseRigIsTheDefaultSkeletonBitForBit) {
    CSkeletonEdit reference;
    ASSERT_TRUE(reference.Init());
    g_recorder.frames = {{HGEK_ESCAPE}};
    EXPECT_EQ(RunApp(), EXIT_STATUS_OK);
    ASSERT_EQ(g_skeleton.Bones().size(), reference.Bones().size());
    EXPECT_EQ(std::memcmp(g_skeleton.Bones().data(), reference.Bones().data(),
                          reference.Bones().size_bytes()),
              0);
    EXPECT_EQ(std::memcmp(g_skeleton.InverseBind().data(), reference.InverseBind().data(),
                          reference.InverseBind().size_bytes()),
              0);
    EXPECT_EQ(g_skeleton.HasChildren(), reference.HasChildren());
    EXPECT_EQ(g_mesh.Vertices().size(), 8u);
}

// The starting pose is set once the skeleton is built from the rest pose,
// so the inverse bind matrices are the rest pose's.
TEST_F(ProgramTest, PoseSetsStartingAnglesAfterTheRestPoseIsBound) {
    const Invocation run = Prepare({"--pose", "1=0.5", "--pose", "4=-0.25"});
    ASSERT_FALSE(run.done);
    g_recorder.frames = {{HGEK_ESCAPE}};
    EXPECT_EQ(RunApp(run.start), EXIT_STATUS_OK);
    EXPECT_EQ(g_skeleton.Bones()[1].angle, 0.5f);
    EXPECT_EQ(g_skeleton.Bones()[4].angle, -0.25f);
    EXPECT_NEAR(g_skeleton.Bones()[2].joint.m02, 3.7551651f, 1e-6f);
    EXPECT_NEAR(g_skeleton.Bones()[2].joint.m12, 0.9588511f, 1e-6f);
    EXPECT_EQ(g_skeleton.InverseBind()[2].m02, -4.0f) << "bound at rest";
    EXPECT_EQ(g_skeleton.InverseBind()[2].m12, 0.0f) << "bound at rest";
}

TEST_F(ProgramTest, ARigFileBecomesTheSkeletonAndTheMesh) {
    const std::string path = TempPath("rig.json");
    std::ofstream(path) << R"({"bones":[{"name":"hip","parent":-1,"x":1,"y":0,"angle":0},)"
                           R"({"name":"knee","parent":0,"x":0,"y":-2,"angle":0}],)"
                           R"("vertices":[{"x":0,"y":-2,"influences":[{"bone":1,"weight":1}]}],)"
                           R"("triangles":[[0,0,0]]})";
    const Invocation run = Prepare({"--rig", path.c_str(), "--pose", "knee=1.5707964"});
    ASSERT_FALSE(run.done);
    g_recorder.frames = {{}, {HGEK_ESCAPE}};
    EXPECT_EQ(RunApp(run.start), EXIT_STATUS_OK);
    ASSERT_EQ(g_skeleton.Bones().size(), 2u);
    EXPECT_EQ(g_skeleton.Bones()[1].angle, 1.5707964f);
    // The knee's joint at (1, -2); its vertex, bound at (0, -2), one unit
    // behind it along x, turned a quarter turn about the joint to (1, -3).
    ASSERT_EQ(g_mesh.Vertices().size(), 1u);
    EXPECT_NEAR(g_mesh.Vertices()[0].skinnedX, 1.0f, 1e-6f);
    EXPECT_NEAR(g_mesh.Vertices()[0].skinnedY, -3.0f, 1e-6f);
    std::remove(path.c_str());
}

TEST_F(ProgramTest, WriteRigWritesTheRigInUseAndEndsWithoutAnEngine) {
    const std::string path = TempPath("written.json");
    const Invocation run = Prepare({"--write-rig", path.c_str()});
    EXPECT_TRUE(run.done);
    EXPECT_EQ(run.status, EXIT_STATUS_OK);
    EXPECT_TRUE(g_recorder.calls.empty()) << "no engine for writing a file";
    const RigLoad load = LoadRigFile(path);
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    EXPECT_EQ(load.rig->bones.size(), 5u);
    std::remove(path.c_str());

    const Invocation failed = Prepare({"--write-rig", "/nonexistent/folder/rig.json"});
    EXPECT_TRUE(failed.done);
    EXPECT_EQ(failed.status, EXIT_STATUS_FAILED);
}

TEST_F(ProgramTest, StatusesForHelpMistakesAndBadRigs) {
    struct Case {
        std::initializer_list<const char*> args;
        int status;
    };
    const Case cases[] = {
        {{"--help"}, EXIT_STATUS_OK},
        {{"--version"}, EXIT_STATUS_OK},
        {{"--nope"}, EXIT_STATUS_USAGE},
        {{"--pose", "9=1"}, EXIT_STATUS_USAGE},
        {{"--pose", "knee=1"}, EXIT_STATUS_USAGE},
        {{"--rig", "/nonexistent.json"}, EXIT_STATUS_FAILED},
        {{"--write-rig", "/nonexistent/a.json", "--pose", "1=1"}, EXIT_STATUS_USAGE},
        {{"--write-rig", "/nonexistent/a.json", "--help"}, EXIT_STATUS_OK},
    };
    for (const Case& c : cases) {
        const Invocation run = Prepare(c.args);
        EXPECT_TRUE(run.done) << *c.args.begin();
        EXPECT_EQ(run.status, c.status) << *c.args.begin();
    }
    EXPECT_TRUE(g_recorder.calls.empty()) << "none of them reaches the engine";
}

// A picture whose name is the rig file's (by a link too, and in any case)
// is refused before anything is written; the rig is left as it was.
TEST_F(ProgramTest, APictureIsNeverDrawnOverItsOwnRig) {
    const std::string rig = TempPath("rig.png");
    const std::string link = TempPath("link.png");
    std::remove(link.c_str());
    ASSERT_TRUE(Prepare({"--write-rig", rig.c_str()}).done);
    ASSERT_EQ(symlink(rig.c_str(), link.c_str()), 0);
    for (const std::string& picture : {rig, link}) {
        const Invocation run = Prepare({"--rig", rig.c_str(), "--screenshot", picture.c_str()});
        EXPECT_TRUE(run.done) << picture;
        EXPECT_EQ(run.status, EXIT_STATUS_USAGE) << picture;
    }
    EXPECT_TRUE(LoadRigFile(rig).rig.has_value()) << "the rig is still a rig";
    const std::string other = TempPath("other.png");
    EXPECT_FALSE(Prepare({"--rig", rig.c_str(), "--screenshot", other.c_str()}).done)
        << "another name draws";
    std::remove(link.c_str());
    std::remove(rig.c_str());
}

// No output is written over a file the rig was read from, by its name, a
// hard link or a symbolic link: not the rig's images, not a DragonBones
// export or its atlas and picture. A rig file may be rewritten in place;
// a name with no file behind it yet is free.
TEST_F(ProgramTest, NothingIsWrittenOverWhatTheRigWasReadFrom) {
    namespace fs = std::filesystem;
    const std::string folder = TempPath("inputs");
    fs::remove_all(folder);
    fs::create_directories(folder + "/dragonbones");
    for (const char* file :
         {"squid.json", "squid.png", "squid-glow.png", "dragonbones/lamp_ske.json",
          "dragonbones/lamp_tex.json", "dragonbones/lamp_tex.png"}) {
        fs::copy_file(std::string(SKM_SOURCE_DIR) + "/rigs/" + file, folder + "/" + file);
    }
    fs::create_hard_link(folder + "/squid.png", folder + "/hard.png");
    fs::create_hard_link(folder + "/squid-glow.png", folder + "/hard.gif");
    fs::create_symlink("squid-glow.png", folder + "/soft.png");
    const std::string squid = folder + "/squid.json";
    const std::string lamp = folder + "/dragonbones/lamp_ske.json";
    const auto at = [&](const char* file) { return folder + "/" + file; };
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::vector<std::string> before;
    const char* kept[] = {"squid.json",
                          "squid.png",
                          "squid-glow.png",
                          "dragonbones/lamp_ske.json",
                          "dragonbones/lamp_tex.json",
                          "dragonbones/lamp_tex.png"};
    for (const char* file : kept) before.push_back(bytes(at(file)));
    const struct {
        std::string rig;
        const char* option;
        std::string file;
        const char* said;  // what it is to the rig, or nullptr where it is written
    } cases[] = {
        {squid, "--screenshot", at("squid.png"), "the rig's image"},
        {squid, "--screenshot", at("hard.png"), "the rig's image"},
        {squid, "--screenshot", at("soft.png"), "the rig's image"},
        {squid, "--write-rig", at("squid-glow.png"), "the rig's image"},
        {squid, "--record", at("hard.gif"), "the rig's image"},
        {lamp, "--write-rig", lamp, "the DragonBones export the rig is read from"},
        {lamp, "--write-rig", at("dragonbones/lamp_tex.json"), "the rig's atlas"},
        {lamp, "--screenshot", at("dragonbones/lamp_tex.png"), "the rig's image"},
        {squid, "--write-rig", squid, nullptr},
        {lamp, "--write-rig", at("lamp.json"), nullptr},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.option) + " " + c.file;
        const bool record = std::string(c.option) == "--record";
        ::testing::internal::CaptureStderr();
        const Invocation run = Prepare({"--rig", c.rig.c_str(), c.option, c.file.c_str(),
                                        record ? "--clip" : "--threads", record ? "swim" : "1"});
        const std::string stderr_text = ::testing::internal::GetCapturedStderr();
        if (c.said == nullptr) {
            EXPECT_TRUE(run.done) << what;
            EXPECT_EQ(run.status, EXIT_STATUS_OK) << what << ": " << stderr_text;
            continue;
        }
        EXPECT_TRUE(run.done) << what;
        EXPECT_EQ(run.status, EXIT_STATUS_USAGE) << what;
        const std::string first = stderr_text.substr(0, stderr_text.find('\n'));
        EXPECT_EQ(first.rfind("skinned-mesh: " + what + ": that is " + c.said, 0), 0u) << first;
        EXPECT_NE(first.find("would replace"), std::string::npos) << first;
    }
    for (std::size_t i = 0; i < std::size(kept); ++i) {
        if (i == 0) continue;  // the squid's rig, rewritten in place
        EXPECT_EQ(bytes(at(kept[i])), before[i]) << kept[i] << " is as it was";
    }
    EXPECT_TRUE(LoadRigFile(squid).rig.has_value());
    EXPECT_TRUE(g_recorder.calls.empty()) << "nothing reaches the engine";
    fs::remove_all(folder);
}

// A picture: the engine is told the file, the run draws exactly one frame,
// and a picture the engine could not write is an error.
TEST_F(ProgramTest, APictureIsOneFrameIntoTheFile) {
    const Invocation run = Prepare({"--screenshot", "picture.png"});
    ASSERT_FALSE(run.done);
    EXPECT_EQ(run.start.pictureFile, "picture.png");
    g_recorder.frames = {{}, {}, {}, {}};
    EXPECT_EQ(RunApp(run.start), EXIT_STATUS_OK);
    EXPECT_EQ(g_recorder.rendersRun, 1);
    bool told = false;
    for (const EngineCall& call : g_recorder.CallsOf(Op::SetStringState)) {
        told = told || (call.number == HGE_PICTUREFILE && call.text == "picture.png");
    }
    EXPECT_TRUE(told);
    EXPECT_TRUE(g_recorder.CallsOf(Op::ErrorMessage).empty()) << "no message box for pictures";

    g_recorder.Reset();
    UseRig(BuiltInRig());  // a skeleton is built once
    g_recorder.frames = {{}, {}};
    g_recorder.startResult = false;
    EXPECT_EQ(RunApp(run.start), EXIT_STATUS_FAILED);
}

}  // namespace

namespace {

std::string Squid() { return std::string(SKM_SOURCE_DIR) + "/rigs/squid.json"; }

TEST_F(ProgramTest, ARigFileIsFramedUnlessAViewIsGiven) {
    EXPECT_FALSE(Prepare({}).start.fitView) << "the built-in rig keeps the standard view";
    EXPECT_FALSE(Prepare({}).start.view.has_value());
    EXPECT_TRUE(Prepare({"--rig", Squid().c_str()}).start.fitView);
    EXPECT_TRUE(Prepare({"--view", "fit"}).start.fitView);
    const Invocation given = Prepare({"--rig", Squid().c_str(), "--view", "1,-2,25"});
    EXPECT_FALSE(given.start.fitView);
    ASSERT_TRUE(given.start.view.has_value());
    EXPECT_EQ(*given.start.view, (View{1.0, -2.0, 25.0}));
    const std::string picture = TempPath("sized.png");
    const Invocation sized = Prepare({"--size", "320x240", "--screenshot", picture.c_str()});
    EXPECT_EQ(sized.start.width, 320);
    EXPECT_EQ(sized.start.height, 240);
}

// A recording holds one pass of its clip, whose duration is a float: a loop
// of 2.4 s (2.4000001 s as a float) at 30 fps is 72 frames, the 73rd being
// its start again; a clip of 0.7 s (0.69999999 s) that plays once ends on
// its end pose, frame 21. Each at the rates that meet its length in whole
// frames, and at one that does not.
TEST_F(ProgramTest, ARecordingHoldsOnePassOfAClipWhoseLengthIsAFloat) {
    Rig rig = BuiltInRig();
    for (const auto& [name, duration, loop, plays] :
         {std::tuple{"loop", 2.4f, true, 1u}, std::tuple{"once", 0.7f, false, 1u},
          std::tuple{"twice", 1.1f, false, 2u}}) {
        Clip clip;
        clip.name = name;
        clip.duration = duration;
        clip.loop = loop;
        clip.plays = plays;
        rig.clips.push_back(clip);
    }
    const std::string file = TempPath("float-clips.json");
    std::string error;
    ASSERT_TRUE(WriteRigFile(rig, file, error)) << error;
    const struct {
        const char* clip;
        const char* fps;
        int frames;
    } cases[] = {
        {"loop", "30", 72}, {"loop", "15", 36}, {"loop", "5", 12}, {"loop", "7", 17},
        {"once", "30", 22}, {"once", "10", 8},  {"once", "4", 3},  {"twice", "10", 23},
    };
    const std::string sheet = TempPath("float-sheet.png");
    for (const auto& c : cases) {
        UseRig(BuiltInRig());
        const Invocation run = Prepare({"--rig", file.c_str(), "--clip", c.clip, "--fps", c.fps,
                                        "--sheet", sheet.c_str(), "--size", "16x16"});
        ASSERT_FALSE(run.done) << c.clip << " at " << c.fps;
        EXPECT_EQ(run.start.frames, c.frames) << c.clip << " at " << c.fps << " fps";
    }
    std::remove(file.c_str());
}

// The rig's images become engine textures once the engine is up, their
// pixels copied in; the parts are drawn with them; a texture the engine
// cannot make ends the run with its reason.
TEST_F(ProgramTest, ATexturedRigsImagesBecomeTexturesItsPartsDrawWith) {
    ASSERT_FALSE(Prepare({"--rig", Squid().c_str()}).done);
    const Rig& rig = CurrentRig();
    g_recorder.frames = {{}, {HGEK_ESCAPE}};
    StartOptions framed;
    framed.fitView = true;
    EXPECT_EQ(RunApp(framed), EXIT_STATUS_OK);
    ASSERT_EQ(g_recorder.textures.size(), rig.images.size());
    for (std::size_t i = 0; i < rig.images.size(); ++i) {
        EXPECT_EQ(g_recorder.textures[i].width, rig.images[i].image.width);
        EXPECT_EQ(g_recorder.textures[i].pixels, rig.images[i].image.pixels) << "image " << i;
    }
    EXPECT_EQ(g_recorder.CallsOf(Op::TextureUnlock).size(), rig.images.size());
    const auto meshes = g_recorder.CallsOf(Op::RenderTriangles);
    ASSERT_EQ(meshes.size(), rig.parts.size()) << "one frame's parts, a call each";
    std::size_t triangles = 0;
    for (const EngineCall& call : meshes) triangles += call.indices.size() / 3;
    EXPECT_EQ(triangles, rig.triangles.size());
    EXPECT_EQ(meshes.front().number, rig.parts.front().image + 1);
    EXPECT_EQ(meshes.back().value, BLEND_ALPHAADD) << "the glow is added, last";
    EXPECT_TRUE(g_recorder.CallsOf(Op::RenderQuad).size() < rig.vertices.size())
        << "no vertex squares by default: only the joints";

    g_recorder.Reset();
    g_recorder.textureFails = true;
    g_recorder.frames = {{HGEK_ESCAPE}};
    StartOptions picture;
    picture.pictureFile = TempPath("never.png");
    EXPECT_EQ(RunApp(picture), EXIT_STATUS_FAILED);
    EXPECT_TRUE(g_recorder.CallsOf(Op::Start).empty()) << "the loop never starts";
    EXPECT_EQ(g_recorder.calls.back().op, Op::Release);
}

// Written elsewhere, a rig names its images from the new folder; where that
// would climb out of it, it is not written.
TEST_F(ProgramTest, ARigWrittenElsewhereNamesItsImagesFromThere) {
    const std::string folder = TempPath("images");
    std::filesystem::create_directories(folder + "/rigs/deeper");
    for (const char* file : {"squid.json", "squid.png", "squid-glow.png"}) {
        std::filesystem::copy_file(std::string(SKM_SOURCE_DIR) + "/rigs/" + file,
                                   folder + "/rigs/" + file);
    }
    const std::string source = folder + "/rigs/squid.json";
    const std::string above = folder + "/above.json";
    EXPECT_EQ(Prepare({"--rig", source.c_str(), "--write-rig", above.c_str()}).status,
              EXIT_STATUS_OK);
    const RigLoad load = LoadRigFile(above);
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    EXPECT_EQ(load.rig->images[0].file, "rigs/squid.png");
    const std::string beside = folder + "/rigs/copy.json";
    EXPECT_EQ(Prepare({"--rig", above.c_str(), "--write-rig", beside.c_str()}).status,
              EXIT_STATUS_OK);
    EXPECT_EQ(LoadRigFile(beside).rig->images[0].file, "squid.png");

    const std::string below = folder + "/rigs/deeper/below.json";
    ::testing::internal::CaptureStderr();
    const Invocation refused = Prepare({"--rig", source.c_str(), "--write-rig", below.c_str()});
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.status, EXIT_STATUS_FAILED);
    EXPECT_NE(said.find("is not inside the folder it would be written in"), std::string::npos)
        << said;
    EXPECT_FALSE(std::filesystem::exists(below));
    std::filesystem::remove_all(folder);
}

// A crowd is framed whole and set moving: the rig's first clip plays
// unless a clip or a pose is given. One whose characters would pass the
// memory bound is refused before anything is made, naming the most.
TEST_F(ProgramTest, ACrowdIsFramedSetMovingAndBounded) {
    const Invocation squids = Prepare({"--rig", Squid().c_str(), "--crowd", "9"});
    ASSERT_FALSE(squids.done);
    EXPECT_EQ(squids.start.crowd, 9);
    EXPECT_EQ(squids.start.clip, 0) << "the first clip, from its start";
    EXPECT_TRUE(squids.start.fitView);
    EXPECT_EQ(Prepare({"--rig", Squid().c_str(), "--crowd", "4", "--clip", "curl"}).start.clip, 1);
    EXPECT_EQ(Prepare({"--rig", Squid().c_str(), "--crowd", "4", "--pose", "1=0.5"}).start.clip,
              -1);
    const Invocation strips = Prepare({"--crowd", "4"});
    EXPECT_EQ(strips.start.clip, -1) << "the built-in rig has no clips: the wave moves them";
    EXPECT_TRUE(strips.start.fitView) << "the built-in rig too, when it is a crowd";
    EXPECT_FALSE(Prepare({"--crowd", "4", "--view", "0,0,50"}).start.fitView);
    EXPECT_FALSE(Prepare({"--crowd", "1"}).start.fitView) << "one character is no crowd";
    EXPECT_EQ(Prepare({"--crowd", "1"}).start.crowd, 1);

    // 4000 vertices and 5 bones: a character is its 4000 skinned positions
    // and a little more, and as many as fit in the bound are allowed.
    Rig large = BuiltInRig();
    const MeshVertex v = large.vertices[0];
    large.vertices.assign(4000, v);
    const std::size_t each = CrowdBytesEach(large);
    EXPECT_GE(each, 4000u * sizeof(Point2D));
    EXPECT_LE(each, 4000u * sizeof(Point2D) + 4096u);
    const std::size_t most = kMaxCrowdBytes / each;
    const std::string file = TempPath("large.json");
    std::string error;
    ASSERT_TRUE(WriteRigFile(large, file, error)) << error;
    EXPECT_FALSE(Prepare({"--rig", file.c_str(), "--crowd", std::to_string(most).c_str()}).done);
    ::testing::internal::CaptureStderr();
    const std::string over = std::to_string(most + 1);
    const Invocation refused = Prepare({"--rig", file.c_str(), "--crowd", over.c_str()});
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.status, EXIT_STATUS_USAGE);
    EXPECT_NE(
        said.find(
            "--crowd " + over +
            ": too many characters of a rig of 4000 vertices and 5 bones: " + std::to_string(each) +
            " bytes each, and a crowd may take 256 MiB (at most " + std::to_string(most) + ")"),
        std::string::npos)
        << said;
    std::remove(file.c_str());

    // A rig whose clips deform: each character's offsets and bind
    // positions besides (the skinning matrices apply to bind positions, so
    // a deform binds no influence anew).
    Clip deform{"ripple", 1.0f, false, {}, {}, {}};
    deform.parts.push_back({0, PartChannel::Deform, {{0.0f, 0, -1, {}}}, {}});
    large.clips.push_back(deform);
    EXPECT_GE(CrowdBytesEach(large), each + 4000u * 2 * sizeof(Point2D));
}

// Run, a crowd is made once the skeleton is built, and one of pictures
// starts with its bones hidden; a crowd of the built-in rig shows them.
TEST_F(ProgramTest, ACrowdIsMadeWhenTheRunStartsAndPicturesHideItsBones) {
    for (const bool pictures : {true, false}) {
        g_recorder.Reset();
        const Invocation run = pictures ? Prepare({"--rig", Squid().c_str(), "--crowd", "4"})
                                        : Prepare({"--crowd", "4"});
        ASSERT_FALSE(run.done);
        std::size_t crowd = 0;
        bool bones = !pictures;
        g_recorder.onStart = [&] {
            crowd = g_crowd.Size();
            bones = g_viewer.options.bones;
        };
        g_recorder.frames = {{HGEK_ESCAPE}};
        EXPECT_EQ(RunApp(run.start), EXIT_STATUS_OK);
        EXPECT_EQ(crowd, 3u) << "the rig's own character and three more";
        EXPECT_EQ(bones, !pictures);
        EXPECT_TRUE(g_crowd.Empty()) << "the crowd goes with the run";
        ResetViewer(false);
        UseRig(BuiltInRig());
    }
}

}  // namespace
