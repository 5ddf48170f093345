/*
 * Checks the steps from two readings of /proc/stat to a set of CPUs: ParseProcStat turns the text
 * into busy and total ticks, BusyShares compares two such results, and IdleOf keeps the CPUs
 * within a limit. These run on fixed text, so the expected values are exact. The pinning tests
 * instead change the affinity of the running thread and restore the CPUs it had at the start,
 * since the mask outlives a test.
 */
#include <gtest/gtest.h>

#include "bench/CorePinning.h"

namespace skm {
namespace {

// Two readings of /proc/stat 100 ticks apart on each of four CPUs: cpu0 busy
// throughout, cpu1 idle, cpu2 waiting on I/O (idle for pinning), cpu3 a
// quarter busy in system time and steal.
constexpr const char* kBefore =
    "cpu  100 0 100 1000 0 0 0 0 0 0\n"
    "cpu0 1000 0 0 5000 0 0 0 0 0 0\n"
    "cpu1 10 0 10 5000 0 0 0 0 0 0\n"
    "cpu2 10 0 10 5000 100 0 0 0 0 0\n"
    "cpu3 10 0 10 5000 0 0 0 0 0 0\n"
    "intr 12345 0 0\n"
    "ctxt 999\n";
// cpu3 gains 20 ticks of system time and 5 of steal out of 100, so 0.25; cpu2 gains 20 idle and 80
// iowait, so 0.
constexpr const char* kAfter =
    "cpu  200 0 200 2000 0 0 0 0 0 0\n"
    "cpu0 1090 10 0 5000 0 0 0 0 0 0\n"
    "cpu1 10 0 10 5100 0 0 0 0 0 0\n"
    "cpu2 10 0 10 5020 180 0 0 0 0 0\n"
    "cpu3 10 0 30 5075 0 0 0 5 0 0\n"
    "intr 12345 0 0\n";

TEST(ProcStatTest, ReadsEachCpuButNotTheirSum) {
    const std::vector<CpuTime> times = ParseProcStat(kBefore);
    ASSERT_EQ(times.size(), 4u);
    EXPECT_EQ(times[0].cpu, 0);
    EXPECT_EQ(times[0].busy, 1000u);
    EXPECT_EQ(times[0].total, 6000u);
    EXPECT_EQ(times[2].busy, 20u);  // iowait counts as idle
    EXPECT_EQ(times[2].total, 5120u);
    EXPECT_TRUE(ParseProcStat("cpu  1 2 3 4\nnothing\n").empty());
}

TEST(ProcStatTest, BusySharesAndTheIdleCpus) {
    const std::vector<CpuTime> before = ParseProcStat(kBefore);
    const std::vector<CpuTime> after = ParseProcStat(kAfter);
    const std::vector<int> cpus = {0, 1, 2, 3, 7};  // 7 is in neither reading
    const std::vector<double> busy = BusyShares(cpus, before, after);
    ASSERT_EQ(busy.size(), 5u);
    EXPECT_DOUBLE_EQ(busy[0], 1.0);
    EXPECT_DOUBLE_EQ(busy[1], 0.0);
    EXPECT_DOUBLE_EQ(busy[2], 0.0);
    EXPECT_DOUBLE_EQ(busy[3], 0.25);
    // A CPU without readings counts as fully busy, so it is not taken for an idle one.
    EXPECT_DOUBLE_EQ(busy[4], 1.0);
    EXPECT_EQ(IdleOf(cpus, busy, 0.2), (std::vector<int>{1, 2}));
    // The limit is inclusive: 0.25 admits cpu3, which 0.2 left out.
    EXPECT_EQ(IdleOf(cpus, busy, 0.25), (std::vector<int>{1, 2, 3}));
    // A reading that went backwards, or did not move, says nothing: busy.
    EXPECT_EQ(BusyShares(cpus, after, before)[1], 1.0);
    EXPECT_EQ(BusyShares(cpus, before, before)[1], 1.0);
}

TEST(CpuListTest, WritesRunsAsRanges) {
    EXPECT_EQ(CpuList(std::vector<int>{0, 1, 2, 3, 5}), "0-3,5");
    EXPECT_EQ(CpuList(std::vector<int>{1, 3, 4, 12}), "1,3-4,12");
    EXPECT_EQ(CpuList(std::vector<int>{7}), "7");
    EXPECT_EQ(CpuList(std::vector<int>{}), "");
}

TEST(PinningTest, PinsTheThreadToTheCpusGivenAndBack) {
    const std::vector<int> allowed = AllowedCpus();
    ASSERT_FALSE(allowed.empty());
    const std::vector<int> last = {allowed.back()};
    ASSERT_TRUE(PinTo(last));
    EXPECT_EQ(AllowedCpus(), last);
    ASSERT_TRUE(PinTo(allowed));
    EXPECT_EQ(AllowedCpus(), allowed);
    // An empty set and a negative CPU are refused, and the mask in force stays as it was.
    EXPECT_FALSE(PinTo(std::vector<int>{}));
    EXPECT_FALSE(PinTo(std::vector<int>{-1}));
    EXPECT_EQ(AllowedCpus(), allowed);
}

TEST(PinningTest, PinsToIdleAllowedCpusOrSaysWhyNot) {
    const std::vector<int> allowed = AllowedCpus();
    const Pinning pinning = PinToIdleCores();
    // Holds on both outcomes: the cores reported are the thread's real mask, even when pinning
    // failed.
    EXPECT_EQ(AllowedCpus(), pinning.cores);
    for (const int cpu : pinning.cores) {
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), cpu), allowed.end()) << cpu;
    }
    if (pinning.report.rfind("pinning: cannot: ", 0) == 0) {
        EXPECT_EQ(pinning.cores, allowed);
    } else {
        EXPECT_EQ(pinning.report.rfind("pinning: CPUs " + CpuList(pinning.cores) + ", ", 0), 0u)
            << pinning.report;
    }
    PinTo(allowed);
}

}  // namespace
}  // namespace skm
