/*
 * Checks the process-wide set-up of standard descriptors and stop signals. Each case runs in a
 * child that changes its own state and reports through its exit code or the signal that killed it.
 * InstallStopSignals comes first; SetStopSignalsGraceful then decides whether a signal ends the
 * program or is only noted for StopRequested.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "engine/StandardStreams.h"
#include "engine/StopSignals.h"

namespace {

std::string Target(int fd) {
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink writes no terminating zero, so the string is built from the length it returns.
    const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "(closed)";
}

// Each case in a child of its own (a death test), so that closing a standard
// descriptor or installing handlers leaves this process alone.
TEST(StandardStreamsDeathTest, ClosedDescriptorsAreOpenedOnDevNullAndOthersKept) {
    // open takes the lowest free number, so a standard descriptor left closed would go to the next
    // file opened. Each turn closes one and watches another: 1 when 0 is closed, otherwise 0.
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

// The child gets to _Exit(0) only if raise returns, which would fail the check for death by
// signal.
TEST(StopSignalsDeathTest, OutsideTheLoopASignalEndsTheProgramAtOnce) {
    for (int sig : {SIGINT, SIGTERM}) {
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

// pause returns after a handled signal and the loop calls it again, so only the signal's own
// action can end this child.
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

// Exit code 0 needs both that raise returned and that no stop was noted.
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
