/*
 * Checks how the machine's caches are read and described. The two parsers are tried on plain
 * strings, where 0 stands for text they refuse. The fixture then builds a small copy of the sysfs
 * tree in a scratch folder, which ReadCaches reads for one CPU and DescribeCaches turns into a
 * line of text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bench/Machine.h"
#include "tests/support/ScratchFolder.h"

namespace skm {
namespace {

TEST(CacheSizeTest, ReadsSysfsUnitsAndRefusesTheRest) {
    const struct {
        const char* text;
        std::size_t bytes;
    } cases[] = {
        {"48K", 48u << 10}, {"1024K", 1u << 20}, {"32M", 32u << 20},
        {"1G", 1u << 30},   {"512", 512},        {"", 0},
        {"K", 0},           {"48KiB", 0},        {"4 K", 0},
        {"-4K", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseCacheSize(c.text), c.bytes) << c.text;
}

// One bad part voids the whole list: "0," gives 0, not 1. A good one adds up its parts, so
// "0,2,4-5" is 1 + 1 + 2 = 4.
TEST(CpuListTest, CountsRangesAndSingles) {
    const struct {
        const char* text;
        int count;
    } cases[] = {
        {"0", 1}, {"0-14", 15}, {"0,2,4-5", 4}, {"3-3", 1}, {"1,3", 2},
        {"", 0},  {"5-2", 0},   {"0,", 0},      {"a", 0},   {"0-", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CountCpuList(c.text), c.count) << c.text;
}

class CachesTest : public ScratchFolderTest {
protected:
    CachesTest() : ScratchFolderTest("bench-caches") {}

    void Cache(int cpu, int index, const char* level, const char* type, const char* size,
               const char* shared) {
        const auto dir =
            folder / ("cpu" + std::to_string(cpu)) / "cache" / ("index" + std::to_string(index));
        // The folders must exist first, as ofstream creates files only. Each temporary stream
        // closes at the end of its statement, so the text is on file before ReadCaches looks.
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "level") << level << "\n";
        std::ofstream(dir / "type") << type << "\n";
        std::ofstream(dir / "size") << size << "\n";
        std::ofstream(dir / "shared_cpu_list") << shared << "\n";
    }
};

TEST_F(CachesTest, ReadsEveryLevelOfTheCpuAsked) {
    // Listed out of order, as nothing in sysfs promises an order.
    Cache(3, 0, "2", "Unified", "1024K", "3");
    Cache(3, 1, "1", "Data", "48K", "3");
    Cache(3, 2, "3", "Unified", "32768K", "0-14");
    Cache(3, 3, "1", "Instruction", "32K", "3");
    Cache(0, 0, "1", "Data", "64K", "0");  // another CPU's, not read

    const std::vector<CacheLevel> caches = ReadCaches(folder.string(), 3);
    ASSERT_EQ(caches.size(), 4u);
    // The result is sorted by level, with data before instructions within level 1, whatever the
    // index numbers were.
    EXPECT_EQ(caches[0].level, 1);
    EXPECT_EQ(caches[0].type, "Data");
    EXPECT_EQ(caches[0].bytes, 48u << 10);
    EXPECT_EQ(caches[1].type, "Instruction");
    EXPECT_EQ(caches[2].level, 2);
    EXPECT_EQ(caches[2].bytes, 1u << 20);
    EXPECT_EQ(caches[3].level, 3);
    EXPECT_EQ(caches[3].bytes, 32u << 20);
    EXPECT_EQ(caches[3].sharedBy, 15);
    // Caches of one CPU are grouped as "a core"; the shared one is listed apart with its count,
    // 0-14 being 15 CPUs.
    EXPECT_EQ(DescribeCaches(caches),
              "caches: L1d 48 KiB, L1i 32 KiB, L2 1 MiB a core; L3 32 MiB shared by 15 CPUs");
}

TEST_F(CachesTest, ACpuWithoutCachesHasNone) {
    EXPECT_TRUE(ReadCaches(folder.string(), 0).empty());
    EXPECT_EQ(DescribeCaches({}), "caches: not listed");
}

}  // namespace
}  // namespace skm
