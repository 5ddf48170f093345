/*
 * Runs WriteFileAtomically on real files in a scratch folder and checks what is left on disk:
 * contents, permission bits, link or device type, and the names in the folder, where a leftover
 * temporary file would show up. Failing calls must return false and put the system's error text in
 * `reason`. The last test forks, so that a file-size limit binds a child process only, and the
 * parent then inspects the folder.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "skm/io/AtomicWrite.h"
#include "tests/support/ScratchFolder.h"

using namespace skm;

namespace {

namespace fs = std::filesystem;

class AtomicWriteTest : public ScratchFolderTest {
protected:
    AtomicWriteTest() : ScratchFolderTest("atomic-write-test") {}

    // Follows links, as stat does, and keeps the permission, set-id and sticky bits without the
    // file type. A failed stat leaves the zeroed struct, so the result is 0.
    static unsigned Mode(const std::string& path) {
        struct stat info {};
        stat(path.c_str(), &info);
        return info.st_mode & 07777;
    }
};

TEST_F(AtomicWriteTest, ANewFileGetsTheBytesAndTheUsualPermissions) {
    // The mask is process-wide, so it is pinned here: 0666 less 022 gives the 0644 expected below.
    const mode_t mask = umask(022);
    std::string reason;
    ASSERT_TRUE(WriteFileAtomically(Path("new.json"), "{\"a\": 1}\n", reason)) << reason;
    umask(mask);
    EXPECT_EQ(Read(Path("new.json")), "{\"a\": 1}\n");
    EXPECT_EQ(Mode(Path("new.json")), 0644u);
    EXPECT_EQ(Names(), std::vector<std::string>{"new.json"});
}

TEST_F(AtomicWriteTest, AFileWrittenOverKeepsItsPermissionsAndALinkStaysALink) {
    std::ofstream(Path("rig.json")) << "the old rig, longer than the new one";
    // Unlike the 0644 a new file would get under a 022 mask, so kept permissions can be told from
    // fresh ones.
    chmod(Path("rig.json").c_str(), 0600);
    ASSERT_EQ(symlink("rig.json", Path("link.json").c_str()), 0);
    std::string reason;
    ASSERT_TRUE(WriteFileAtomically(Path("link.json"), "new", reason)) << reason;
    EXPECT_EQ(Read(Path("rig.json")), "new");
    EXPECT_EQ(Mode(Path("rig.json")), 0600u);
    EXPECT_TRUE(fs::is_symlink(Path("link.json")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"link.json", "rig.json"}));
}

TEST_F(AtomicWriteTest, WhatCannotBeWrittenSaysTheSystemsReason) {
    std::string reason;
    EXPECT_FALSE(WriteFileAtomically(Path("no-such-folder/a.png"), "x", reason));
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_FALSE(WriteFileAtomically(folder.string(), "x", reason));
    EXPECT_EQ(reason, "Is a directory");
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(AtomicWriteTest, AFileThatIsNotRegularIsWrittenToDirectly) {
    std::string reason;
    EXPECT_TRUE(WriteFileAtomically("/dev/null", "into nothing", reason)) << reason;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(WriteFileAtomically("/dev/full", "onto a full device", reason));
    EXPECT_EQ(reason, "No space left on device");
}

// Past the file-size limit the write fails halfway, as on a full disk: the
// file there keeps every byte it had, and nothing else is left behind.
TEST_F(AtomicWriteTest, AWriteThatFailsHalfwayLeavesTheFileAsItWas) {
    const std::string target = Path("rig.json");
    const std::string original(3000, 'o');
    std::ofstream(target) << original;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LetOversizeWritesFail();
        // The limit lies between the 3000 bytes already there and the 100,000 to be written, so
        // the write starts and then fails.
        const rlimit limit{4096, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string reason;
        const bool written = WriteFileAtomically(target, std::string(100'000, 'n'), reason);
        // _exit skips the destructors and exit handlers inherited from the parent; the exit code
        // carries the verdict back.
        _exit(!written && reason == "File too large" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "not ended by SIGXFSZ";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "false, with the system's reason";
    EXPECT_EQ(Read(target), original);
    EXPECT_EQ(Names(), std::vector<std::string>{"rig.json"});
}

}  // namespace
