// --export-gltf and --gltf-tolerance on the command line: what each
// invocation writes, says and ends with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "skm/rig/RigFile.h"
#include "tests/support/Arguments.h"
#include "tests/support/RecordingEngine.h"
#include "viewer/app/Program.h"

using namespace skm;

namespace {

// The arguments are a named local, not a temporary, so what Values() points at stays valid until
// PrepareRun has returned.
Invocation Prepare(std::initializer_list<const char*> args) {
    Arguments arguments(args);
    return PrepareRun(arguments.Count(), arguments.Values());
}

// A file that cannot be opened reads as an empty string, so a missing export fails a check of its
// first bytes instead of throwing. Binary mode keeps the bytes of a .glb unchanged.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test an empty call record and a folder to write in, and afterwards removes the folder
// and puts the built-in rig back.
class GltfCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The recorder is a global and outlives a test: without this, engine calls of an earlier
        // test would fail the check that none were made.
        g_recorder.Reset();
        // The process id keeps test processes that run side by side out of each other's folder.
        folder_ = ::testing::TempDir() + "gltf-command-" + std::to_string(getpid());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // A run with --rig changes the rig in use. Putting the built-in one back lets the next
        // test start from it, in whatever order the tests run.
        UseRig(BuiltInRig());
        std::filesystem::remove_all(folder_);
    }
    std::string At(const char* name) const { return folder_ + "/" + name; }
    std::string folder_;
};

TEST_F(GltfCommandTest, WritesEachFormByItsNameAndEndsWithoutAnEngine) {
    const std::string squid = std::string(SKM_SOURCE_DIR) + "/rigs/squid.json";
    struct Case {
        const char* file;
        bool rig;
        const char* starts;
    };
    // Nothing inside the loop puts the built-in rig back, so the case that exports it comes before
    // those that load the squid.
    for (const Case& c :
         {Case{"built-in.glb", false, "glTF"}, Case{"squid.glb", true, "glTF"},
          Case{"squid.gltf", true, "{\"asset\":"}, Case{"SQUID.GLTF", true, "{\"asset\":"}}) {
        const std::string out = At(c.file);
        ::testing::internal::CaptureStdout();
        const Invocation run = c.rig
                                   ? Prepare({"--rig", squid.c_str(), "--export-gltf", out.c_str()})
                                   : Prepare({"--export-gltf", out.c_str()});
        const std::string said = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(run.done) << c.file;
        EXPECT_EQ(run.status, EXIT_STATUS_OK) << c.file;
        // rfind from position 0 can match only at position 0, so this asks whether the file starts
        // with the text. A missing or empty file gives npos and fails.
        EXPECT_EQ(Contents(out).rfind(c.starts, 0), 0u) << c.file;
        // One line: the animations, and the worst a resampled curve moved.
        EXPECT_EQ(said.rfind(out + ": " + (c.rig ? "2" : "0") + " animations;", 0), 0u) << said;
        EXPECT_NE(said.find("the worst by"), std::string::npos) << said;
    }
    EXPECT_TRUE(g_recorder.calls.empty()) << "no engine for writing a file";
}

// A tolerance the resampling cannot meet (its pieces are bounded) is said in
// a warning, not only in the figures; one it meets gives none.
TEST_F(GltfCommandTest, AToleranceNotMetIsAWarning) {
    const std::string strip = std::string(SKM_SOURCE_DIR) + "/rigs/strip.json";
    for (const char* tolerance : {"1e-7", "1e-4"}) {
        // Both runs write the same path: an export may replace an earlier export, as long as the
        // rig was not read from that file.
        const std::string out = At("strip.glb");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const Invocation run = Prepare(
            {"--rig", strip.c_str(), "--export-gltf", out.c_str(), "--gltf-tolerance", tolerance});
        const std::string warned = ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
        // An unmet tolerance is no failure: the run still ends with OK and the file is still
        // written.
        EXPECT_EQ(run.status, EXIT_STATUS_OK) << tolerance;
        EXPECT_TRUE(std::filesystem::exists(out)) << tolerance;
        // 1e-7 is the smallest tolerance the option takes, and of the two only that one is out of
        // reach for this rig.
        const bool unmet = std::string(tolerance) == "1e-7";
        // Comparing the two truths checks both ways: the warning must be there for 1e-7 and must
        // be absent for 1e-4.
        EXPECT_EQ(warned.find("Warning: " + out + ": the tolerance ") != std::string::npos, unmet)
            << tolerance << ": " << warned;
        EXPECT_EQ(warned.find("is not met") != std::string::npos, unmet) << warned;
    }
}

TEST_F(GltfCommandTest, MistakesEndWithTheUsualStatusesAndWriteNothing) {
    const std::string out = At("out.glb");
    struct Case {
        // An initializer_list only refers to its elements. Written inside the braces that
        // initialise the array of cases, those elements live as long as the array does.
        std::initializer_list<const char*> args;
        int status;
        const char* says;
    };
    // The tolerances 0 and 0.5 lie on either side of the accepted range, 1e-07 to 0.1. The folder
    // that does not exist is the one mistake found only on writing, so it ends with FAILED and not
    // with USAGE.
    const Case cases[] = {
        {{"--export-gltf", "out.obj"}, EXIT_STATUS_USAGE, "binary (.glb) or JSON (.gltf)"},
        {{"--gltf-tolerance", "1e-3"}, EXIT_STATUS_USAGE, "needs --export-gltf"},
        {{"--export-gltf", out.c_str(), "--gltf-tolerance", "0"}, EXIT_STATUS_USAGE, "from 1e-07"},
        {{"--export-gltf", out.c_str(), "--gltf-tolerance", "0.5"}, EXIT_STATUS_USAGE, "to 0.1"},
        {{"--export-gltf", out.c_str(), "--gltf-tolerance", "x"}, EXIT_STATUS_USAGE, "fraction"},
        {{"--export-gltf", out.c_str(), "--pose", "1=1"}, EXIT_STATUS_USAGE, "not take --pose"},
        {{"--export-gltf", out.c_str(), "--screenshot", "a.png"},
         EXIT_STATUS_USAGE,
         "not take --screenshot"},
        {{"--export-gltf", out.c_str(), "--write-rig", "a.json"}, EXIT_STATUS_USAGE, "give one"},
        {{"--export-gltf", "/nonexistent/folder/a.glb"},
         EXIT_STATUS_FAILED,
         "Error: /nonexistent/folder/a.glb: cannot write it: "},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        const Invocation run = Prepare(c.args);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(run.done) << *c.args.begin();
        EXPECT_EQ(run.status, c.status) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // Finding the first newline where expected proves that the error is one line. After a
        // usage mistake the hint follows it: with a hint of h characters, the first newline must
        // be at size - 1 - h. After a failed write h is 0, so the first newline is also the last
        // character.
        EXPECT_EQ(said.find('\n'),
                  said.size() - 1 -
                      (c.status == EXIT_STATUS_USAGE ? std::string("Try 'skinned-mesh "
                                                                   "--help' for more "
                                                                   "information.\n")
                                                           .size()
                                                     : 0))
            << said;
        EXPECT_FALSE(std::filesystem::exists(out)) << said;
    }
}

// The export never replaces a file the rig was read from: the rig file
// (by its name or a link), nor its images.
TEST_F(GltfCommandTest, NeverWritesOverTheRigOrItsImages) {
    // The rig file is named as a .glb so that its name passes as an export's: the run must then be
    // refused for what the file is, not for its extension.
    const std::string rig = At("rig.glb");
    ASSERT_EQ(Prepare({"--write-rig", rig.c_str()}).status, EXIT_STATUS_OK);
    const std::string link = At("link.gltf");
    // The link's own path differs from the rig's, so comparing the names alone would not catch it.
    ASSERT_EQ(symlink(rig.c_str(), link.c_str()), 0);
    const std::string before = Contents(rig);
    for (const std::string& out : {rig, link}) {
        ::testing::internal::CaptureStderr();
        const Invocation run = Prepare({"--rig", rig.c_str(), "--export-gltf", out.c_str()});
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.status, EXIT_STATUS_USAGE) << out;
        EXPECT_NE(said.find("that is the rig file, which the glTF file would replace"),
                  std::string::npos)
            << said;
    }
    // Compared after both refusals: writing through the link would have changed this same file.
    EXPECT_EQ(Contents(rig), before);

    // An image behind a link named as a glTF file.
    for (const char* file : {"squid.json", "squid.png", "squid-glow.png"}) {
        // Copies, so that the shipped rig and its images stay whole if the export ever does write.
        std::filesystem::copy_file(std::string(SKM_SOURCE_DIR) + "/rigs/" + file, At(file));
    }
    const std::string image = At("image.glb");
    // A .png name would be refused as an output for its extension. The link has an accepted name
    // and still leads to the picture.
    ASSERT_EQ(symlink(At("squid.png").c_str(), image.c_str()), 0);
    const std::string picture = Contents(At("squid.png"));
    ::testing::internal::CaptureStderr();
    const Invocation run =
        Prepare({"--rig", At("squid.json").c_str(), "--export-gltf", image.c_str()});
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.status, EXIT_STATUS_USAGE);
    EXPECT_NE(said.find("that is the rig's image"), std::string::npos) << said;
    EXPECT_EQ(Contents(At("squid.png")), picture);
}

}  // namespace
