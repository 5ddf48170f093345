/*
 * Checks process-wide behaviour that would disturb the test runner itself: reopening closed
 * standard descriptors, and what a stop signal does before, during and after a graceful loop is
 * asked for. Each scenario runs in a child process, which reports back only by its exit code or by
 * the signal that killed it. Children leave through _Exit, which skips the exit handlers and
 * static destructors inherited from the runner. InstallStopSignals comes before each raise, and
 * SetStopSignalsGraceful(true) switches from ending at once to setting a flag that the loop can
 * poll.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "skm/io/AtomicFile.h"
#include "viewer/engine/StandardStreams.h"
#include "viewer/engine/StopSignals.h"

using namespace skm;

namespace {

// Names what a descriptor is open on by reading its link in /proc. A closed descriptor has no
// link, so readlink gives -1 and the result is "(closed)".
std::string Target(int fd) {
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    // readlink adds no terminating zero, so the string is built from the returned length.
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "(closed)";
}

// Each case in a child of its own (a death test), so that closing a standard
// descriptor or installing handlers leaves this process alone.
TEST(StandardStreamsDeathTest, ClosedDescriptorsAreOpenedOnDevNullAndOthersKept) {
    // Each round closes one descriptor and watches another: closing 0 watches 1, closing 1 or 2
    // watches 0.
    for (int fd = 0; fd <= 2; ++fd) {
        EXPECT_EXIT(
            {
                const std::string kept = Target(fd == 0 ? 1 : 0);
                close(fd);
                EnsureStandardStreams();
                const bool opened = Target(fd) == "/dev/null";
                const bool untouched = Target(fd == 0 ? 1 : 0) == kept;
                std::_Exit(opened && untouched ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "descriptor " << fd;
    }
}

TEST(StopSignalsDeathTest, OutsideTheLoopASignalEndsTheProgramAtOnce) {
    for (int sig : {SIGINT, SIGTERM}) {
        // The exit after raise is reached only if the signal did not kill the child, and code 0
        // then fails the expectation of death by that signal.
        EXPECT_EXIT(
            {
                InstallStopSignals();
                raise(sig);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(sig), "")
            << strsignal(sig);
    }
}

// A picture being written when the signal comes is removed; the one it
// would replace is kept as it was.
TEST(StopSignalsDeathTest, ASignalThatEndsTheProgramRemovesTheFilesBeingWritten) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("stop-signals-test-" + std::to_string(getpid()));
    // The parent makes the folder and the old clip, so both outlive the child and can be inspected
    // after its death.
    for (int sig : {SIGINT, SIGTERM}) {
        fs::create_directories(folder);
        const std::string target = (folder / "clip.gif").string();
        // The temporary stream closes at the end of this statement, so the old text is on disk
        // before the child starts.
        std::ofstream(target) << "the old clip";
        EXPECT_EXIT(
            {
                InstallStopSignals();
                CAtomicFile file;
                std::string reason;
                if (!file.Open(target, reason) || !file.Write("half a clip", reason)) {
                    // A failure to open or write exits normally, so it cannot pass for death by
                    // the signal.
                    std::_Exit(1);
                }
                raise(sig);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(sig), "")
            << strsignal(sig);
        // Listing the whole folder catches a leftover partial file whatever its name.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"clip.gif"}) << strsignal(sig);
        std::ifstream kept(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the old clip");
        fs::remove_all(folder);
    }
}

// raise returns once the handler has run, so the flag can be read straight after it. Reading it
// before as well rules out a flag that was set all along.
TEST(StopSignalsDeathTest, DuringTheLoopASignalAsksItToEnd) {
    EXPECT_EXIT(
        {
            InstallStopSignals();
            SetStopSignalsGraceful(true);
            const bool before = StopRequested();
            raise(SIGTERM);
            std::_Exit(!before && StopRequested() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// pause() returns after a handled signal and the loop calls it again, so the child never leaves by
// itself and has to be ended from the handler's side.
TEST(StopSignalsDeathTest, ALoopThatDoesNotEndWithinASecondIsEndedByTheSignal) {
    EXPECT_EXIT(
        {
            InstallStopSignals();
            SetStopSignalsGraceful(true);
            raise(SIGINT);
            for (;;) pause();  // a loop stuck in a display that stopped answering
        },
        ::testing::KilledBySignal(SIGINT), "");
}

// A parent such as nohup or a shell may start a program with a signal ignored. Were a handler
// installed over that, SIGINT would kill this child, since no graceful loop was announced, and
// code 0 would never be seen.
TEST(StopSignalsDeathTest, ASignalIgnoredFromTheStartStaysIgnored) {
    EXPECT_EXIT(
        {
            signal(SIGINT, SIG_IGN);
            InstallStopSignals();
            raise(SIGINT);
            std::_Exit(StopRequested() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
