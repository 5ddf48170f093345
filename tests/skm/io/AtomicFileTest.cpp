#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "skm/io/AtomicFile.h"
#include "skm/io/AtomicWrite.h"
#include "tests/support/ScratchFolder.h"

using namespace skm;

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ScratchFolderTest {
protected:
    AtomicFileTest() : ScratchFolderTest("atomic-file-test") {}
};

// A process that has ended (and been waited for): its number names no one.
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST_F(AtomicFileTest, PiecesGoBesideTheFileUntilCommitPutsThemInPlace) {
    std::ofstream(Path("clip.gif")) << "the old clip";
    CAtomicFile file;
    std::string reason;
    ASSERT_TRUE(file.Open(Path("clip.gif"), reason)) << reason;
    const std::string beside = ".clip.gif." + std::to_string(getpid()) + ".tmp";
    EXPECT_EQ(file.TemporaryPath(), Path(beside));
    ASSERT_TRUE(file.Write("first, ", reason)) << reason;
    ASSERT_TRUE(file.Write("second", reason)) << reason;
    EXPECT_EQ(Read(Path("clip.gif")), "the old clip");
    EXPECT_EQ(Read(Path(beside)), "first, second");
    ASSERT_TRUE(file.Commit(reason)) << reason;
    EXPECT_EQ(Read(Path("clip.gif")), "first, second");
    EXPECT_EQ(Names(), std::vector<std::string>{"clip.gif"});
}

TEST_F(AtomicFileTest, AFileNotFinishedLeavesTheOldOneAndNothingElse) {
    std::ofstream(Path("clip.gif")) << "the old clip";
    std::string reason;
    {
        CAtomicFile abandoned;
        ASSERT_TRUE(abandoned.Open(Path("clip.gif"), reason)) << reason;
        ASSERT_TRUE(abandoned.Write("half", reason)) << reason;
        abandoned.Abandon();
        EXPECT_FALSE(abandoned.IsOpen());
        CAtomicFile destroyed;
        ASSERT_TRUE(destroyed.Open(Path("clip.gif"), reason)) << reason;
        ASSERT_TRUE(destroyed.Write("half", reason)) << reason;
    }
    EXPECT_EQ(Read(Path("clip.gif")), "the old clip");
    EXPECT_EQ(Names(), std::vector<std::string>{"clip.gif"});
}

// What a stop signal's handler calls: every file being written is removed,
// the files they would replace kept, and the writers can still let go.
TEST_F(AtomicFileTest, RemovingTheUnfinishedFilesKeepsTheOldOnes) {
    std::ofstream(Path("a.gif")) << "old a";
    CAtomicFile a;
    CAtomicFile b;
    std::string reason;
    ASSERT_TRUE(a.Open(Path("a.gif"), reason)) << reason;
    ASSERT_TRUE(b.Open(Path("b.webp"), reason)) << reason;
    ASSERT_TRUE(a.Write("new a", reason)) << reason;
    EXPECT_EQ(Names().size(), 3u);
    RemoveUnfinishedFiles();
    EXPECT_EQ(Names(), std::vector<std::string>{"a.gif"});
    EXPECT_EQ(Read(Path("a.gif")), "old a");
    a.Abandon();
    b.Abandon();
    // Their places are free again: a later file is removed in turn.
    CAtomicFile c;
    ASSERT_TRUE(c.Open(Path("c.gif"), reason)) << reason;
    RemoveUnfinishedFiles();
    EXPECT_EQ(Names(), std::vector<std::string>{"a.gif"});
}

// A write (any, as WriteFileAtomically is one) removes what writes to the
// same file cut short left behind: only
// files of its own naming, of a process that has ended, that no one holds.
TEST_F(AtomicFileTest, AWriteRemovesOnlyTheStaleTemporariesOfItsFile) {
    const std::string ended = std::to_string(EndedProcess());
    const std::string running = std::to_string(getppid());
    // Held locked by a process still running, under an ended one's number
    // (as from another PID namespace).
    const std::string held = ".clip.gif." + std::to_string(EndedProcess()) + "-2.tmp";
    struct Case {
        std::string name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {".clip.gif." + ended + ".tmp", true},
        {".clip.gif." + ended + "-7.tmp", true},
        {".clip.gif." + running + ".tmp", false},
        {held, false},
        {".other.gif." + ended + ".tmp", false},
        {".clip.gif.123456789012.tmp", false},  // no process's number
        {".clip.gif." + ended + ".tmp.kept", false},
        {"clip.gif." + ended + ".tmp", false},
    };
    for (const Case& c : cases) std::ofstream(Path(c.name)) << "left behind";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = open(Path(held).c_str(), O_RDONLY);
        const char done = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (write(ready[1], &done, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char locked = 0;
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');

    std::string reason;
    ASSERT_TRUE(WriteFileAtomically(Path("clip.gif"), "the clip", reason)) << reason;
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);

    const std::vector<std::string> names = Names();
    for (const Case& c : cases) {
        const bool there = std::find(names.begin(), names.end(), c.name) != names.end();
        EXPECT_EQ(there, !c.removed) << c.name;
    }
    EXPECT_EQ(names.size(), 7u);  // those kept and clip.gif
}

}  // namespace
