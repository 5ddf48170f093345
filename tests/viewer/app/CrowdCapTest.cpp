#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "skm/rig/RigFile.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Arguments.h"
#include "viewer/app/Application.h"
#include "viewer/app/CommandLine.h"
#include "viewer/app/Program.h"

using namespace skm;

namespace {

Invocation Prepare(std::initializer_list<const char*> args) {
    Arguments arguments(args);
    return PrepareRun(arguments.Count(), arguments.Values());
}

// The most characters of the rig in `file` that --crowd takes: all it may
// have, or the most its refusal names.
std::size_t MostAccepted(const std::string& file) {
    const std::string all = std::to_string(kMaxCrowd);
    ::testing::internal::CaptureStderr();
    const Invocation run = Prepare({"--rig", file.c_str(), "--crowd", all.c_str()});
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (!run.done) return static_cast<std::size_t>(kMaxCrowd);
    const std::size_t at = said.find("(at most ");
    if (at == std::string::npos) {
        ADD_FAILURE() << said;
        return 0;
    }
    return std::stoul(said.substr(at + 9));
}

// The heap one character of the program's crowd of the rig in use takes,
// as the program makes it: the difference between two crowds of it.
std::size_t BytesACharacter() {
    g_skeleton.Init();
    g_player.Prepare(g_skeleton);
    MakeCrowd(1);
    const std::size_t before = CurrentAllocations().liveBytes;
    MakeCrowd(21);
    const std::size_t twenty = CurrentAllocations().liveBytes - before;
    MakeCrowd(61);
    const std::size_t sixty = CurrentAllocations().liveBytes - before;
    MakeCrowd(1);
    return (sixty - twenty) / 40;
}

Rig Chain(std::size_t bones, std::size_t vertices) {
    Rig rig;
    for (std::size_t b = 0; b < bones; ++b) {
        rig.bones.push_back({static_cast<std::int32_t>(b) - 1, 0.1f, 0.0f, 0.01f});
        rig.boneNames.push_back("");
    }
    for (std::size_t i = 0; i < vertices; ++i) {
        MeshVertex v{};
        v.x = static_cast<float>(i % 100) * 0.1f;
        v.y = static_cast<float>(i / 100) * 0.1f;
        v.boneIndex[0] = static_cast<std::int32_t>(i % bones);
        v.weight[0] = 1.0f;
        v.influenceCount = 1;
        rig.vertices.push_back(v);
    }
    return rig;
}

// The most characters --crowd takes of a rig, each taking on the heap what
// the program's crowd gives it, fit the bound the cap states, and one more
// would not (unless the count's own limit comes first). (Not under
// valgrind, which counts the heap its own way.)
TEST(CrowdCapTest, TheMostACrowdMayHoldFitsItsBoundInBytes) {
    const std::string dir = ::testing::TempDir() + "crowd-cap-" + std::to_string(getpid());
    struct Case {
        const char* name;
        std::string file;
    };
    std::vector<Case> cases = {
        {"many bones, few vertices", dir + "-bones.json"},
        {"many vertices, one bone", dir + "-vertices.json"},
        {"the squid: parts, clips", std::string(SKM_SOURCE_DIR) + "/rigs/squid.json"},
        {"the lamp: clips that deform",
         std::string(SKM_SOURCE_DIR) + "/rigs/dragonbones/lamp_ske.json"},
    };
    std::string error;
    ASSERT_TRUE(WriteRigFile(Chain(600, 3), cases[0].file, error)) << error;
    ASSERT_TRUE(WriteRigFile(Chain(1, 3300), cases[1].file, error)) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(Prepare({"--rig", c.file.c_str()}).done);
        const std::size_t each = BytesACharacter();
        const std::size_t most = MostAccepted(c.file);
        ASSERT_GT(most, 0u);
        EXPECT_LE(most * each, kMaxCrowdBytes) << most << " characters of " << each << " bytes";
        if (most < static_cast<std::size_t>(kMaxCrowd)) {
            // Not far short of it either: the estimate is close.
            EXPECT_GT((most + 1) * each, kMaxCrowdBytes - kMaxCrowdBytes / 50)
                << most << " characters of " << each << " bytes";
        }
    }
    std::remove(cases[0].file.c_str());
    std::remove(cases[1].file.c_str());
    UseRig(BuiltInRig());
}

}  // namespace
