/*
 * Prints a line from a watcher thread once a delay has passed, unless Done() comes first; mutex_
 * guards done_, and the wait tests it, so an early or spurious wake is harmless.
 */
#include "viewer/engine/SlowNotice.h"

#include <unistd.h>

#include <utility>

namespace skm {

SlowNotice::SlowNotice(std::string line, std::chrono::milliseconds after)
    : SlowNotice(std::move(line), after, isatty(STDERR_FILENO) == 1, stderr) {}

SlowNotice::SlowNotice(std::string line, std::chrono::milliseconds after, bool terminal,
                       std::FILE* to)
    : line_(std::move(line)), to_(to) {
    if (terminal) watcher_ = std::thread(&SlowNotice::Watch, this, after);
}

SlowNotice::~SlowNotice() { Done(); }

void SlowNotice::Watch(std::chrono::milliseconds after) {
    std::unique_lock lock(mutex_);
    if (over_.wait_for(lock, after, [this] { return done_; })) return;
    std::fputs(line_.c_str(), to_);
    std::fflush(to_);
    shown_ = true;
}

void SlowNotice::Done() {
    {
        const std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
    }
    over_.notify_all();
    // Joined before shown_ is read without the lock, and so the newline cannot overtake the
    // watcher's line.
    if (watcher_.joinable()) watcher_.join();
    if (shown_) {
        std::fputc('\n', to_);
        std::fflush(to_);
    }
}

}  // namespace skm
