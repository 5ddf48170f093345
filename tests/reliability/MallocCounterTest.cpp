#include <gtest/gtest.h>
#include <malloc.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "tests/support/MallocCounter.h"

namespace {

// Kept from the optimiser, which may elide an allocation and its free.
template <class T>
T* Opaque(T* p) {
    T* volatile kept = p;
    return kept;
}

struct alignas(64) Wide {
    float f[16];
};

struct Form {
    const char* name;
    std::function<void()> allocateAndFree;
};

// Each call for heap memory once, and its free; new and its forms go
// through malloc or aligned_alloc, and count there.
const Form kForms[] = {
    {"malloc", [] { std::free(Opaque(std::malloc(24))); }},
    {"calloc", [] { std::free(Opaque(std::calloc(3, 8))); }},
    {"realloc", [] { std::free(Opaque(std::realloc(nullptr, 24))); }},
    {"aligned_alloc", [] { std::free(Opaque(std::aligned_alloc(64, 128))); }},
    {"posix_memalign",
     [] {
         void* p = nullptr;
         if (posix_memalign(&p, 64, 128) == 0) std::free(Opaque(p));
     }},
    {"memalign", [] { std::free(Opaque(memalign(64, 128))); }},
    {"valloc", [] { std::free(Opaque(valloc(128))); }},
    {"new", [] { delete Opaque(new int(1)); }},
    {"new_array", [] { delete[] Opaque(new int[3]); }},
    {"aligned_new", [] { delete Opaque(new Wide{}); }},
};

class MallocCounterTest : public ::testing::TestWithParam<Form> {};

TEST_P(MallocCounterTest, CountsTheCallOnce) {
    const std::size_t before = HeapAllocationCalls();
    GetParam().allocateAndFree();
    EXPECT_EQ(HeapAllocationCalls() - before, 1u) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Forms, MallocCounterTest, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name)) {
                                 if (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
                                     name += c;
                             }
                             return name;
                         });

// A realloc that grows a block is a call for memory too; a vector's growth
// is counted once per growth.
TEST(MallocCounterGrowthTest, EveryGrowthIsCounted) {
    void* p = Opaque(std::malloc(8));
    const std::size_t before = HeapAllocationCalls();
    p = Opaque(std::realloc(p, 1 << 20));
    EXPECT_EQ(HeapAllocationCalls() - before, 1u);
    std::free(p);
    std::vector<int> grown;
    grown.reserve(4);
    const std::size_t reserved = HeapAllocationCalls();
    for (int i = 0; i < 4; ++i) grown.push_back(i);
    EXPECT_EQ(HeapAllocationCalls(), reserved) << "within its reserve: nothing";
    grown.push_back(4);
    EXPECT_EQ(HeapAllocationCalls() - reserved, 1u);
}

}  // namespace
