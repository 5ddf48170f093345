#pragma once

#include <cstddef>

// Counts the program's heap allocations through the global operator new,
// which the test executable that links AllocationCounter.cpp replaces.
struct AllocationCounts {
    std::size_t allocations;  // operator new calls so far
    std::size_t live;         // allocations not yet freed
};

AllocationCounts CurrentAllocations();
