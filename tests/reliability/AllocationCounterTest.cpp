/*
 * Checks that the allocation counter sees the forms of operator new and delete listed in kForms.
 * Each entry allocates once and frees with the matching delete, and the parameterised test
 * compares the counts around that call. A form that bypassed the counter would leave the total
 * unchanged; a delete that did so would leave the live count too high.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>

#include "tests/support/AllocationCounter.h"

namespace {

// Over-aligned, as Bone is: std::vector of it allocates through the aligned
// forms.
struct alignas(64) Wide {
    float f[16];
};

struct Form {
    // Also the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::function<void()> allocateAndFree;
};

// Passes a pointer through a volatile, so that the compiler cannot elide a
// pair of new and delete, which it may.
template <class T>
T* Opaque(T* p) {
    T* volatile kept = p;
    return kept;
}

// Each form once, with its matching delete.
const Form kForms[] = {
    {"plain", [] { delete Opaque(new int(1)); }},
    {"array", [] { delete[] Opaque(new int[3]); }},
    {"nothrow", [] { delete Opaque(new (std::nothrow) int(1)); }},
    {"nothrowArray", [] { delete[] Opaque(new (std::nothrow) int[3]); }},
    {"aligned", [] { delete Opaque(new Wide{}); }},
    {"alignedArray", [] { delete[] Opaque(new Wide[3]); }},
    {"alignedNothrow", [] { delete Opaque(new (std::nothrow) Wide{}); }},
    {"alignedNothrowArray", [] { delete[] Opaque(new (std::nothrow) Wide[3]); }},
    {"explicitAligned",
     [] {
         // Calls the allocation function itself, with no object made, so that size and alignment
         // can be chosen freely; the delete must be given the same alignment.
         void* volatile p = ::operator new (100, std::align_val_t{128});
         ::operator delete (p, std::align_val_t{128});
     }},
    {"explicitSizedAligned",
     [] {
         void* volatile p = ::operator new (100, std::align_val_t{128});
         ::operator delete (p, 100, std::align_val_t{128});
     }},
    {"explicitNothrowDelete",
     [] {
         // A plain delete expression does not pick this form of delete, so it is called by name.
         void* volatile p = ::operator new(10, std::nothrow);
         ::operator delete(p, std::nothrow);
     }},
};

class AllocationCounterTest : public ::testing::TestWithParam<Form> {};

TEST_P(AllocationCounterTest, CountsTheFormOnceAndItsDelete) {
    const AllocationCounts before = CurrentAllocations();
    GetParam().allocateAndFree();
    // Both readings are taken before the first EXPECT, so that what the test framework allocates
    // is not counted.
    const AllocationCounts after = CurrentAllocations();
    EXPECT_EQ(after.allocations - before.allocations, 1u) << GetParam().name;
    EXPECT_EQ(after.live, before.live) << GetParam().name << ": its delete was not counted";
}

INSTANTIATE_TEST_SUITE_P(Forms, AllocationCounterTest, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return info.param.name;
                         });

TEST(AllocationCounterAlignment, AlignedFormsGiveAlignedMemory) {
    // The size, 10, is no multiple of the alignment, 256, and the address must still be one.
    void* p = ::operator new (10, std::align_val_t{256});
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 256, 0u);
    ::operator delete (p, std::align_val_t{256});
}

}  // namespace
