/*
 * Checks how the display probe names, tries and gives up on displays, steering it only through
 * environment variables. The environment belongs to the whole process, so the fixture clears the
 * three display variables before and after each test, and a test then sets just what it needs.
 * Most of the outcomes need no real display: a dummy driver, an unreachable runtime folder and a
 * silent local socket stand in for the cases.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "viewer/engine/DisplayProbe.h"

using namespace skm;

namespace {

// Sets or clears the variables the probe reads, for one test.
class DisplayProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) unsetenv(name);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(DisplayProbeTest, DescribesTheDisplaysThatWouldBeTried) {
    struct Case {
        const char* display;
        const char* wayland;
        const char* expected;
    };
    // An empty value counts the same as an unset one, as the last row shows.
    const Case cases[] = {
        {nullptr, nullptr, ""},
        {":5", nullptr, "the X11 display ':5'"},
        {nullptr, "wayland-1", "the Wayland display 'wayland-1'"},
        {":0", "wayland-0", "the X11 display ':0' and the Wayland display 'wayland-0'"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // Clears what the row before left behind: without this the third row would still see
        // DISPLAY=":5" and name two displays.
        SetUp();
        if (c.display != nullptr) setenv("DISPLAY", c.display, 1);
        if (c.wayland != nullptr) setenv("WAYLAND_DISPLAY", c.wayland, 1);
        EXPECT_EQ(DescribeDisplays(), c.expected)
            << "DISPLAY=" << (c.display ? c.display : "(unset)")
            << " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)");
    }
}

TEST_F(DisplayProbeTest, AnInvisibleDriverAskedForByNameIsHeadless) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_EQ(ProbeDisplay(10'000).outcome, DisplayProbe::Outcome::Headless);
    EXPECT_TRUE(DisplayMayShowMessages());
}

TEST_F(DisplayProbeTest, NoDisplayAtAllSaysWhatToSet) {
    // Wayland clients fall back to a default socket in this folder when WAYLAND_DISPLAY is unset,
    // so a desktop running the test could otherwise be found.
    setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    const DisplayProbe probe = ProbeDisplay(10'000);
    EXPECT_EQ(probe.outcome, DisplayProbe::Outcome::NoDisplay);
    EXPECT_NE(probe.reason.find("neither an X11 nor a Wayland display"), std::string::npos)
        << probe.reason;
    EXPECT_NE(probe.reason.find("Is DISPLAY or WAYLAND_DISPLAY set?"), std::string::npos)
        << probe.reason;
    EXPECT_FALSE(DisplayMayShowMessages()) << "no message box is tried on no display";
}

// A server that takes the connection and never says a word: an abstract
// socket of the name X11 clients try first for display :N.
TEST_F(DisplayProbeTest, ADisplayThatNeverAnswersIsGivenUpOnInTime) {
    // Nothing here calls accept(): the kernel completes a client's connection from the listen
    // backlog, so the probe connects and then waits for a reply.
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    int number = 0;
    // Starting from the process id keeps parallel runs apart, for example pid 12345 starts at
    // 52345; a name already taken fails to bind and the next number is tried.
    for (number = 40000 + getpid() % 20000; number < 65000; ++number) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
        std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
        // An abstract name is exactly as long as the length says, zeros included, so the whole
        // struct's size would give another name. For "/tmp/.X11-unix/X40000" it is 2 + 1 + 21 = 24
        // bytes.
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (bind(server, reinterpret_cast<sockaddr*>(&address), length) == 0) break;
    }
    // Also stops the test if no number could be bound, as an unbound socket cannot listen.
    ASSERT_EQ(listen(server, 4), 0);
    // Appended to, not prepended to a temporary, which GCC 12 at -O3 takes
    // for an overlapping copy (-Wrestrict).
    std::string display = ":";
    display += std::to_string(number);
    setenv("DISPLAY", display.c_str(), 1);

    // The limit is in milliseconds: 500 here is the "0.5 seconds" of the reason.
    const DisplayProbe probe = ProbeDisplay(500);
    EXPECT_EQ(probe.outcome, DisplayProbe::Outcome::NoAnswer);
    EXPECT_EQ(probe.reason, "the X11 display '" + display + "' did not answer within 0.5 seconds")
        << "the reason names the display";
    EXPECT_FALSE(DisplayMayShowMessages());
    close(server);
}

}  // namespace
