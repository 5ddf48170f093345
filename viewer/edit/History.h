#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "viewer/edit/Operation.h"

namespace skm {

inline constexpr std::size_t kDefaultHistoryBytes = 256u << 20;

// The applied operations, oldest first, and those undone since, which a
// redo applies again. It holds as many steps as fit in its byte bound, the
// oldest dropped first (the newest is always kept, however large). It only
// keeps them: the document applies and reverts them on its rig.
class CHistory {
public:
    explicit CHistory(std::size_t byteBound = kDefaultHistoryBytes) : bound_(byteBound) {}

    // Records an applied operation as the newest step; the undone ones are
    // dropped, then the oldest while the bound is passed.
    void Record(Operation applied);

    bool CanUndo() const { return done_ > 0; }
    bool CanRedo() const { return done_ < steps_.size(); }
    // The step an undo reverts, which is then counted as undone.
    const Operation& StepBack();
    // The step a redo applies again, which is then counted as done.
    Operation& StepForward();
    // Takes back a StepForward whose Apply failed.
    void UndoStepForward() { --done_; }

    // Which state the rig is in: a number for each step done, and another
    // for the state before the oldest step still held (0 at the start).
    // Equal numbers are equal rigs.
    std::uint64_t State() const { return done_ > 0 ? steps_[done_ - 1].id : baseId_; }

    std::size_t Steps() const { return steps_.size(); }
    std::size_t Done() const { return done_; }  // the steps an undo can revert
    const Operation& Step(std::size_t i) const { return steps_[i].op; }
    std::size_t Bytes() const { return bytes_; }
    std::size_t ByteBound() const { return bound_; }
    void SetByteBound(std::size_t bytes);
    // How many steps were dropped for the bound since the start.
    std::size_t Dropped() const { return dropped_; }

private:
    struct Entry {
        Operation op;
        std::size_t bytes;
        std::uint64_t id;
    };
    void DropOldest();

    std::deque<Entry> steps_;
    std::size_t done_ = 0;
    std::size_t bytes_ = 0;
    std::size_t bound_;
    std::size_t dropped_ = 0;
    std::uint64_t baseId_ = 0;
    std::uint64_t nextId_ = 1;
};

}  // namespace skm
