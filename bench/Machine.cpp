/*
 * Finds out what the processor can do, partly by reading sysfs and /proc/cpuinfo and partly by
 * timing small loops. The text readers turn missing or malformed input into 0, an empty list or
 * "unknown" instead of failing. The timed parts keep the fastest of several samples, since
 * interruptions can only lengthen a run. TheMachine ties the clock and load measurements together:
 * the clock comes first because load rates are counted per cycle of it, and the profile is then
 * kept for the rest of the process.
 */
#include "bench/Machine.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "bench/ByteStream.h"

namespace skm {

namespace {

// A file that cannot be opened gives an empty string, the same as an empty first line; ReadCaches
// relies on this to find the end of its list.
std::string ReadLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// Counted from an arbitrary start, so only the difference of two calls means anything; a steady
// clock never steps back between them.
double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Uses a larger unit only when it divides evenly: 1048576 gives "1 MiB", while 1572864 stays "1536
// KiB".
std::string Bytes(std::size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " B";
}

}  // namespace

// Reads leading digits and then at most one unit letter: "48K" gives 48 and then 48 << 10 = 49152.
// With no digit in front, or with anything else behind them such as "48KB", the result is 0.
std::size_t ParseCacheSize(std::string_view text) {
    std::size_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    if (i == 0) return 0;
    const std::string_view unit = text.substr(i);
    if (unit.empty()) return value;
    if (unit == "K") return value << 10;
    if (unit == "M") return value << 20;
    if (unit == "G") return value << 30;
    return 0;
}

// Adds up the comma-separated ranges: "0,2,4-5" gives 1 + 1 + 2 = 4. One bad range, such as "3-1"
// or the gap in "1,,2", makes the whole list count as 0. Ranges are not checked for overlap, so a
// CPU listed twice counts twice.
int CountCpuList(std::string_view text) {
    int count = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view range = text.substr(at, end - at);
        const std::size_t dash = range.find('-');
        const auto number = [](std::string_view digits, int& out) {
            if (digits.empty()) return false;
            out = 0;
            for (const char c : digits) {
                if (c < '0' || c > '9') return false;
                out = out * 10 + (c - '0');
            }
            return true;
        };
        int first = 0;
        int last = 0;
        // Without a dash, `dash` is npos and substr(0, npos) is the whole range, so a single
        // number takes this path too.
        if (!number(range.substr(0, dash), first)) return 0;
        if (dash == std::string_view::npos) {
            last = first;
        } else if (!number(range.substr(dash + 1), last) || last < first) {
            return 0;
        }
        count += last - first + 1;
        at = end + 1;
        if (end + 1 == text.size()) return 0;  // a trailing comma
    }
    return count;
}

std::vector<CacheLevel> ReadCaches(const std::string& root, int cpu) {
    std::vector<CacheLevel> caches;
    const std::string base = root + "/cpu" + std::to_string(cpu) + "/cache/index";
    for (int index = 0;; ++index) {
        const std::string dir = base + std::to_string(index) + "/";
        const std::string level = ReadLine(dir + "level");
        // Indexes run from 0 without a known end; the first one with no level file ends the list.
        if (level.empty()) break;
        const std::size_t bytes = ParseCacheSize(ReadLine(dir + "size"));
        const int shared = CountCpuList(ReadLine(dir + "shared_cpu_list"));
        caches.push_back({std::atoi(level.c_str()), ReadLine(dir + "type"), bytes, shared});
    }
    // Stable, so caches of one level, such as L1 data and L1 instruction, stay in the order of
    // their indexes.
    std::stable_sort(caches.begin(), caches.end(),
                     [](const CacheLevel& a, const CacheLevel& b) { return a.level < b.level; });
    return caches;
}

std::string DescribeCaches(std::span<const CacheLevel> caches) {
    if (caches.empty()) return "caches: not listed";
    std::string own;
    std::string shared;
    for (const CacheLevel& c : caches) {
        // Appended piece by piece: GCC 12 at -O3 takes a literal + a
        // temporary for an overlapping copy.
        std::string name = "L";
        name += std::to_string(c.level);
        if (c.type == "Data") name += "d";
        if (c.type == "Instruction") name += "i";
        name += ' ';
        name += Bytes(c.bytes);
        // A count of 0, from a missing or malformed CPU list, is treated like a cache of one core.
        if (c.sharedBy <= 1) {
            own += (own.empty() ? "" : ", ") + name;
        } else {
            shared += (shared.empty() ? "" : ", ") + name + " shared by " +
                      std::to_string(c.sharedBy) + " CPUs";
        }
    }
    std::string line = "caches: " + own;
    if (!own.empty()) line += " a core";
    if (!shared.empty()) line += (own.empty() ? "" : "; ") + shared;
    return line;
}

std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        // The +2 steps over the colon and the space after it. The first matching line decides, so
        // on a machine with mixed cores this is the first one listed.
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown";
}

double CpuInfoMhz() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        // atof skips leading blanks, so stepping over the colon alone is enough here. Without such
        // a line the result is 0.
        if (line.rfind("cpu MHz", 0) == 0)
            return std::atof(line.substr(line.find(':') + 1).c_str());
    }
    return 0.0;
}

namespace {

// Ten dependent adds: the empty asm between them makes each one a register
// the compiler must produce in turn, and cannot fold into the next.
#define SKM_ADD_STEP(x) \
    x += 1;             \
    asm volatile("" : "+r"(x))
#define SKM_ADD_TEN(x) \
    SKM_ADD_STEP(x);   \
    SKM_ADD_STEP(x);   \
    SKM_ADD_STEP(x);   \
    SKM_ADD_STEP(x);   \
    SKM_ADD_STEP(x);   \
    SKM_ADD_STEP(x);   \
    SKM_ADD_STEP(x);   \
    SKM_ADD_STEP(x);   \
    SKM_ADD_STEP(x);   \
    SKM_ADD_STEP(x)

// Each round is 50 adds in one dependency chain, so a round cannot finish sooner than 50 add
// latencies. The loop's own counter does not depend on `x` and can run beside the chain.
__attribute__((noinline)) std::uint64_t AddChain(long rounds) {
    std::uint64_t x = 0;
    for (long i = 0; i < rounds; ++i) {
        SKM_ADD_TEN(x);
        SKM_ADD_TEN(x);
        SKM_ADD_TEN(x);
        SKM_ADD_TEN(x);
        SKM_ADD_TEN(x);
    }
    return x;
}

#undef SKM_ADD_TEN
#undef SKM_ADD_STEP

// Small enough to stay in the nearest cache. The 64-byte alignment keeps the loads below from
// straddling two cache lines.
alignas(64) unsigned char g_near[256];

// 32 loads a round from the nearest cache, each independent of the others.
__attribute__((noinline)) void VectorLoads(long rounds) {
#if defined(__x86_64__)
    // Eight loads repeated four times make the 32. They go to eight different registers and
    // nothing reads the results, so no load waits for another.
    for (long i = 0; i < rounds; ++i) {
        asm volatile(
            ".rept 4\n\t"
            "movups 0(%0), %%xmm0\n\tmovups 16(%0), %%xmm1\n\t"
            "movups 32(%0), %%xmm2\n\tmovups 48(%0), %%xmm3\n\t"
            "movups 64(%0), %%xmm4\n\tmovups 80(%0), %%xmm5\n\t"
            "movups 96(%0), %%xmm6\n\tmovups 112(%0), %%xmm7\n\t.endr"
            :
            : "r"(g_near)
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "memory");
    }
#else
    (void)rounds;
#endif
}

// Also 32 loads a round, but of 4 bytes each into eight general registers, covering the first 32
// bytes of g_near.
__attribute__((noinline)) void GeneralLoads(long rounds) {
#if defined(__x86_64__)
    for (long i = 0; i < rounds; ++i) {
        asm volatile(
            ".rept 4\n\t"
            "movl 0(%0), %%eax\n\tmovl 4(%0), %%ecx\n\tmovl 8(%0), %%edx\n\t"
            "movl 12(%0), %%esi\n\tmovl 16(%0), %%edi\n\tmovl 20(%0), %%r8d\n\t"
            "movl 24(%0), %%r9d\n\tmovl 28(%0), %%r10d\n\t.endr"
            :
            : "r"(g_near)
            : "eax", "ecx", "edx", "esi", "edi", "r8", "r9", "r10", "memory");
    }
#else
    (void)rounds;
#endif
}

// The least seconds of `samples` calls of f(rounds).
template <typename F>
double Best(F f, long rounds, int samples) {
    // Larger than any real sample, so the first one replaces it.
    double best = 1e30;
    for (int s = 0; s < samples; ++s) {
        const double start = Seconds();
        f(rounds);
        best = std::min(best, Seconds() - start);
    }
    return best;
}

}  // namespace

double MeasureClockGhz() {
    constexpr long kRounds = 400'000;  // 20 million adds, about 7 ms at 3 GHz
    volatile std::uint64_t sink = 0;
    // Storing the result in a volatile keeps the compiler from discarding the chain.
    const double seconds = Best([&](long r) { sink = AddChain(r); }, kRounds, 9);
    (void)sink;
    // At one add a cycle, adds per second are the clock: 20 million adds in 6.67 ms give about 3
    // GHz.
    return 50.0 * kRounds / seconds / 1e9;
}

LoadRates MeasureLoadRates(double ghz) {
#if defined(__x86_64__)
    constexpr long kRounds = 200'000;  // 6.4 million loads
    const double cycles = ghz * 1e9;
    // Loads divided by elapsed cycles. At 3 GHz, 6.4 million loads in 1.07 ms took 3.2 million
    // cycles, which is 2 a cycle. An error in `ghz` shifts this rate in proportion.
    const double vector = 32.0 * kRounds / (Best(VectorLoads, kRounds, 9) * cycles);
    const double all = 32.0 * kRounds / (Best(GeneralLoads, kRounds, 9) * cycles);
    return {vector, all};
#else
    (void)ghz;
    return {0.0, 0.0};
#endif
}

Bandwidth MeasureBandwidth(std::size_t bytes, int threads) {
    threads = std::max(threads, 1);
    // Each share is rounded up to whole 64-byte blocks: 1000 bytes over 3 threads give 333, then
    // 384 each and 1152 in total. The rates use this total, not the `bytes` asked for.
    const std::size_t share = (bytes / static_cast<std::size_t>(threads) + 63) / 64 * 64;
    const std::size_t total = share * static_cast<std::size_t>(threads);
    // Touched once by the thread that streams it, so that its pages are
    // there before the timing.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[total]);
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(threads));
    constexpr int kPasses = 7;
    // Every pass: read all, then write all, each begun and ended together.
    std::barrier sync(threads + 1);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value because the loop changes it while earlier workers are running.
        workers.emplace_back([&, t] {
            unsigned char* mine = buffer.get() + share * static_cast<std::size_t>(t);
            StreamFill(mine, share, static_cast<std::uint64_t>(t));
            for (int pass = 0; pass < kPasses; ++pass) {
                // Four waits a pass here pair with four in the timing loop below. Adding or
                // removing one on one side alone leaves the threads waiting for each other
                // forever.
                sync.arrive_and_wait();
                sums[static_cast<std::size_t>(t)] += StreamSum(mine, share);
                sync.arrive_and_wait();
                sync.arrive_and_wait();
                // Filling with the sum just read gives the reads a visible use.
                StreamFill(mine, share, sums[static_cast<std::size_t>(t)]);
                sync.arrive_and_wait();
            }
        });
    }
    double bestRead = 1e30;
    double bestWrite = 1e30;
    for (int pass = 0; pass < kPasses; ++pass) {
        sync.arrive_and_wait();
        double start = Seconds();
        sync.arrive_and_wait();
        // The second wait returns when the last thread arrives, so the slowest share sets the time
        // of the pass.
        bestRead = std::min(bestRead, Seconds() - start);
        sync.arrive_and_wait();
        start = Seconds();
        sync.arrive_and_wait();
        bestWrite = std::min(bestWrite, Seconds() - start);
    }
    // The workers use `buffer`, `sums` and `sync` by reference, so they must end before these go
    // out of scope.
    for (std::thread& w : workers) w.join();
    volatile std::uint64_t sink = sums[0];
    (void)sink;
    return {static_cast<double>(total) / bestRead, static_cast<double>(total) / bestWrite};
}

const MachineProfile& TheMachine() {
    // A static local is initialised on the first call, once even if several threads arrive
    // together; later calls return the same object.
    static const MachineProfile profile = [] {
        MachineProfile p{};
        p.ghz = MeasureClockGhz();
        p.measuredLoads = MeasureLoadRates(p.ghz);
        // Ports come whole: the measured rate rounded, so that a noisy
        // sample a little below the ports' count still counts them all.
        // Without a measurement: two vector loads and two in all, the least
        // of any core with vector units this program runs on.
        p.vectorLoadsPerCycle =
            p.measuredLoads.vector > 0
                ? std::max(1, static_cast<int>(std::lround(p.measuredLoads.vector)))
                : 2;
        // Never below the vector count, since a vector load is also a load: a measured 2.96
        // becomes 3, but 2.4 beside three vector loads also becomes 3.
        p.loadsPerCycle = p.measuredLoads.all > 0
                              ? std::max(p.vectorLoadsPerCycle,
                                         static_cast<int>(std::lround(p.measuredLoads.all)))
                              : 2;
        return p;
    }();
    return profile;
}

}  // namespace skm
