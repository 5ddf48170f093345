#pragma once

#include <cstddef>

// Counts every call that takes memory from the C heap: malloc, calloc,
// realloc, aligned_alloc, posix_memalign, memalign, valloc and pvalloc,
// which an executable that links MallocCounter.cpp replaces by counting
// wrappers over glibc's own. Every form of operator new allocates through
// one of them, so this counts those too, once. Not for executables run
// under valgrind or a sanitizer, which replace the same functions.
std::size_t HeapAllocationCalls();
