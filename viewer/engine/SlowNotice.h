#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace skm {

// How long a step runs before the terminal is told about it: a recording's
// progress and a slow open both wait this long.
inline constexpr std::chrono::milliseconds kSlowNoticeAfter{500};

// One line on standard error saying what the program is doing, for a step
// that cannot report as it goes (opening a rig): shown only where standard
// error is a terminal, and only once the step has taken `after`; ended when
// the step is. Elsewhere (a pipe, a file) nothing is written, and no thread
// is started.
class SlowNotice {
public:
    explicit SlowNotice(std::string line, std::chrono::milliseconds after = kSlowNoticeAfter);
    // For the tests: whether `to` is to be treated as a terminal is given.
    SlowNotice(std::string line, std::chrono::milliseconds after, bool terminal, std::FILE* to);
    SlowNotice(const SlowNotice&) = delete;
    SlowNotice& operator=(const SlowNotice&) = delete;
    ~SlowNotice();

    // The step is over: the line, if it was shown, is ended, before anything
    // else is written.
    void Done();

private:
    void Watch(std::chrono::milliseconds after);

    std::string line_;
    std::FILE* to_;
    std::mutex mutex_;
    std::condition_variable over_;
    bool done_ = false;
    bool shown_ = false;
    std::thread watcher_;
};

}  // namespace skm
