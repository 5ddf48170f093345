#pragma once

#include <cstddef>

// Counts the program's heap allocations through every form of the global
// operator new and delete, which the test executable that links
// AllocationCounter.cpp replaces.
struct AllocationCounts {
    std::size_t allocations;  // successful operator new calls so far, of any form
    std::size_t live;         // allocations not yet freed
    // The C heap those take: each block as glibc's malloc holds it, its
    // usable size and its size word.
    std::size_t liveBytes;
};

AllocationCounts CurrentAllocations();
