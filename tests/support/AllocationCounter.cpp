/*
 * Replaces the global operator new and delete with versions that count. The new forms end in
 * TryAllocate and the delete forms in Free; these two keep three atomic counters, which
 * CurrentAllocations reads. Code on these paths must not itself allocate through operator new, or
 * it would call itself without end.
 */
#include "tests/support/AllocationCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every replaceable form of the global operator new and delete: plain and
// array, with and without an alignment, throwing and nothrow, sized and
// unsized delete. A form left out would go uncounted to the library's own
// (std::vector<Bone> allocates through the aligned form, Bone being 64-byte
// aligned).

namespace {

std::atomic<std::size_t> g_allocations{0};
std::atomic<std::size_t> g_frees{0};
std::atomic<std::size_t> g_liveBytes{0};

// The size word is added to what malloc reports as usable: on 64-bit glibc a request for 1 byte
// has 24 usable and counts as 32.
std::size_t BlockBytes(void* p) { return malloc_usable_size(p) + sizeof(std::size_t); }

// Returns null on failure and counts only blocks really obtained. For the larger alignments the
// size is rounded up: 100 bytes at alignment 64 become 128.
void* TryAllocate(std::size_t size, std::size_t alignment) {
    // operator new must give a non-null pointer even for size 0, where malloc may return null.
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        // aligned_alloc wants a size that is a multiple of the alignment.
        p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    if (p != nullptr) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        g_liveBytes.fetch_add(BlockBytes(p), std::memory_order_relaxed);
    }
    return p;
}

void* Allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) {
    void* p = TryAllocate(size, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void Free(void* p) noexcept {
    // Deleting null is legal and must not count as a free, or live would drop too low.
    if (p == nullptr) return;
    g_frees.fetch_add(1, std::memory_order_relaxed);
    // The block has to be measured before it is released, and by the same function that added it,
    // so that the bytes cancel out.
    g_liveBytes.fetch_sub(BlockBytes(p), std::memory_order_relaxed);
    std::free(p);
}

std::size_t Size(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

}  // namespace

AllocationCounts CurrentAllocations() {
    // The loads are separate, so the figures fit together only while no other thread allocates or
    // frees.
    const std::size_t allocations = g_allocations.load();
    return {allocations, allocations - g_frees.load(), g_liveBytes.load()};
}

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// The nothrow forms use TryAllocate, since an exception leaving a noexcept function ends the
// program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return TryAllocate(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return TryAllocate(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return Allocate(size, Size(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return Allocate(size, Size(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return TryAllocate(size, Size(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return TryAllocate(size, Size(alignment));
}

// The size and alignment arguments can be ignored: free takes blocks from both malloc and
// aligned_alloc, and Free asks the heap for the size.
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Free(p); }
