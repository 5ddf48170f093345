/*
 * Puts counting wrappers in front of glibc's allocator, so a test can read how many heap requests
 * the executable has made. Each wrapper passes its result through Counted, which adds to the
 * single counter that HeapAllocationCalls reads; the memory itself is still glibc's.
 */
#include "tests/support/MallocCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

// glibc's own allocator under its internal names, which it exports.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

std::atomic<std::size_t> g_calls{0};

// A null result adds nothing, so a failed request is not counted. Relaxed order is enough, as the
// count publishes no other data between threads.
void* Counted(void* p) {
    if (p != nullptr) g_calls.fetch_add(1, std::memory_order_relaxed);
    return p;
}

}  // namespace

std::size_t HeapAllocationCalls() { return g_calls.load(); }

extern "C" {

void* malloc(std::size_t size) { return Counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return Counted(__libc_calloc(count, size)); }
void* realloc(void* p, std::size_t size) { return Counted(__libc_realloc(p, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return Counted(__libc_memalign(alignment, size));
}
void* memalign(std::size_t alignment, std::size_t size) {
    return Counted(__libc_memalign(alignment, size));
}
void* valloc(std::size_t size) { return Counted(__libc_valloc(size)); }
void* pvalloc(std::size_t size) { return Counted(__libc_pvalloc(size)); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    // The alignment must be a power of two: 32 & 31 is 0 and passes, 24 & 23 is 16 and is refused.
    // On either error *out is left as it was.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = Counted(__libc_memalign(alignment, size));
    if (p == nullptr && size != 0) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"
