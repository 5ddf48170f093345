/*
 * Checks when a SlowNotice writes its message, with a temporary stdio stream in the terminal's
 * place. One test waits for the text to appear, then ends the step twice; the other destroys the
 * notice with its delay still running or with no terminal. Both read the stream back through
 * Written.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "viewer/engine/SlowNotice.h"

using namespace skm;

namespace {

using namespace std::chrono_literals;

// What has been written to `file` so far.
std::string Written(std::FILE* file) {
    std::fflush(file);
    std::string text;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    // Back to the end, so that the notice's next write follows the text just read instead of
    // landing on it.
    std::fseek(file, 0, SEEK_END);
    return text;
}

// Waits, with a generous deadline, until `file` holds something.
bool AwaitWritten(std::FILE* file) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (Written(file).empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(SlowNoticeTest, ASlowStepOnATerminalIsSaidOnOneLineEndedWhenItIsDone) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        SlowNotice notice("Loading big.json...", 0ms, true, file);
        // The step lasts until the line is out: slow by construction.
        ASSERT_TRUE(AwaitWritten(file));
        EXPECT_EQ(Written(file), "Loading big.json...");
        notice.Done();
        EXPECT_EQ(Written(file), "Loading big.json...\n");
        notice.Done();  // once only
    }
    EXPECT_EQ(Written(file), "Loading big.json...\n");
    std::fclose(file);
}

TEST(SlowNoticeTest, AQuickStepOrNoTerminalSaysNothing) {
    struct Case {
        std::chrono::milliseconds after;
        bool terminal;
    };
    // An hour cannot pass within the block, so the first case tests the delay; the second has no
    // delay and tests the terminal flag alone.
    for (const Case c : {Case{1h, true}, Case{0ms, false}}) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        { SlowNotice notice("Loading big.json...", c.after, c.terminal, file); }
        EXPECT_EQ(Written(file), "") << c.terminal;
        std::fclose(file);
    }
}

}  // namespace
