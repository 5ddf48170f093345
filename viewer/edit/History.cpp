/*
 * Keeps applied operations in one list cut at done_: those before it can be undone, the rest
 * redone. bytes_ stays the sum of the steps' sizes. Trimming to bound_ spares the last remaining
 * step, whatever its size.
 */
#include "viewer/edit/History.h"

#include <utility>

namespace skm {

void CHistory::Record(Operation applied) {
    while (steps_.size() > done_) {
        bytes_ -= steps_.back().bytes;
        steps_.pop_back();
    }
    // Measured before the move below takes the operation's contents.
    const std::size_t bytes = OperationBytes(applied);
    steps_.push_back({std::move(applied), bytes, nextId_++});
    bytes_ += bytes;
    done_ = steps_.size();
    while (bytes_ > bound_ && steps_.size() > 1) DropOldest();
}

const Operation& CHistory::StepBack() {
    // Needs done_ above 0, or the index wraps.
    --done_;
    return steps_[done_].op;
}

Operation& CHistory::StepForward() {
    ++done_;
    return steps_[done_ - 1].op;
}

void CHistory::SetByteBound(std::size_t bytes) {
    bound_ = bytes;
    // Undone steps go before done ones: a redo is worth less than an undo.
    while (bytes_ > bound_ && steps_.size() > done_ && steps_.size() > 1) {
        bytes_ -= steps_.back().bytes;
        steps_.pop_back();
    }
    while (bytes_ > bound_ && steps_.size() > 1) DropOldest();
}

void CHistory::DropOldest() {
    baseId_ = steps_.front().id;
    bytes_ -= steps_.front().bytes;
    steps_.pop_front();
    if (done_ > 0) --done_;
    ++dropped_;
}

}  // namespace skm
