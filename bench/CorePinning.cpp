/*
 * Finds which of the process's allowed CPUs are idle and restricts the process to them.
 * PinToIdleCores drives the rest: it reads /proc/stat twice, turns the two readings into a busy
 * share for each allowed CPU, keeps those under a threshold and sets the affinity. Every way it
 * can fail leaves the affinity as it was and is told in the report. The other functions work on
 * what they are handed or ask the system directly, and share no state.
 */
#include "bench/CorePinning.h"

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace skm {

std::vector<CpuTime> ParseProcStat(std::string_view text) {
    std::vector<CpuTime> times;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        // "cpu" alone is the sum over all of them.
        if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9') {
            continue;
        }
        // Dropping "cpu" leaves the CPU's number as the first field, so "cpu12 340 ..." reads as
        // 12, then its times.
        std::istringstream fields(line.substr(3));
        int cpu = -1;
        fields >> cpu;
        // user nice system idle iowait irq softirq steal (guest times are
        // inside user and nice already).
        unsigned long long value[8] = {};
        int read = 0;
        while (read < 8 && fields >> value[read]) ++read;
        // Idle is the fourth column, so a line with fewer cannot be split into busy and idle.
        // Columns missing after that count as zero.
        if (read < 4 || cpu < 0) continue;
        unsigned long long total = 0;
        for (int i = 0; i < read; ++i) total += value[i];
        const unsigned long long idle = value[3] + (read > 4 ? value[4] : 0);
        times.push_back({cpu, total - idle, total});
    }
    return times;
}

std::vector<double> BusyShares(std::span<const int> cpus, std::span<const CpuTime> before,
                               std::span<const CpuTime> after) {
    const auto find = [](std::span<const CpuTime> times, int cpu) -> const CpuTime* {
        for (const CpuTime& t : times) {
            if (t.cpu == cpu) return &t;
        }
        return nullptr;
    };
    std::vector<double> busy;
    for (const int cpu : cpus) {
        const CpuTime* a = find(before, cpu);
        const CpuTime* b = find(after, cpu);
        // The counters are unsigned, so one that went backwards would wrap to a huge difference;
        // this test comes before the subtractions and also rules out dividing by zero. Such a CPU
        // counts as fully busy, so that IdleOf passes it over.
        if (a == nullptr || b == nullptr || b->total <= a->total || b->busy < a->busy) {
            busy.push_back(1.0);
            continue;
        }
        // Busy going from 10 to 20 while total goes from 100 to 150 gives 10 / 50 = 0.2.
        busy.push_back(static_cast<double>(b->busy - a->busy) /
                       static_cast<double>(b->total - a->total));
    }
    return busy;
}

std::vector<int> IdleOf(std::span<const int> cpus, std::span<const double> busy,
                        double busyAtMost) {
    std::vector<int> idle;
    for (std::size_t i = 0; i < cpus.size() && i < busy.size(); ++i) {
        if (busy[i] <= busyAtMost) idle.push_back(cpus[i]);
    }
    return idle;
}

std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    // An empty list stands for failure here, and PinToIdleCores tests for it.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

bool PinTo(std::span<const int> cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus) {
        if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
        CPU_SET(cpu, &set);
    }
    // An empty list is refused without asking the system.
    return !cpus.empty() && sched_setaffinity(0, sizeof set, &set) == 0;
}

std::string CpuList(std::span<const int> cpus) {
    std::string list;
    // Each round takes one run of consecutive numbers, i to j: 2, 3, 7 gives "2-3", then ",7".
    // Runs are found only in ascending input, which AllowedCpus produces and IdleOf preserves.
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
        if (!list.empty()) list += ",";
        list += std::to_string(cpus[i]);
        if (j > i) {
            // Appended piece by piece: GCC 12 at -O3 takes "-" + a temporary
            // for an overlapping copy.
            list += '-';
            list += std::to_string(cpus[j]);
        }
        i = j + 1;
    }
    return list;
}

namespace {

// A file that cannot be opened gives empty text, which parses to no CPUs.
std::string ReadProcStat() {
    std::ifstream file("/proc/stat");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

Pinning PinToIdleCores() {
    const std::vector<int> allowed = AllowedCpus();
    if (allowed.empty()) return {{}, "pinning: cannot: the allowed CPUs are unreadable"};
    const std::vector<CpuTime> before = ParseProcStat(ReadProcStat());
    // The counters only accumulate, so a share needs two readings with time between them.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<CpuTime> after = ParseProcStat(ReadProcStat());
    if (before.empty() || after.empty()) {
        return {allowed,
                "pinning: cannot: /proc/stat is unreadable; running on CPUs " + CpuList(allowed)};
    }
    const std::vector<double> busy = BusyShares(allowed, before, after);
    // A core another process keeps a fifth busy would share its caches and
    // its time with the timings.
    constexpr double kBusyAtMost = 0.2;
    const std::vector<int> idle = IdleOf(allowed, busy, kBusyAtMost);
    std::string loaded;
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        // The same threshold as IdleOf's, so each allowed CPU is either pinned to or listed as
        // busy. BusyShares gives one share per CPU, which keeps busy[i] in range.
        if (busy[i] <= kBusyAtMost) continue;
        char share[32];
        std::snprintf(share, sizeof share, "%s%d (%.0f%%)", loaded.empty() ? "" : ", ", allowed[i],
                      100.0 * busy[i]);
        loaded += share;
    }
    if (loaded.empty()) loaded = "none";
    if (idle.empty()) {
        return {allowed, "pinning: cannot: every allowed CPU is busy (" + loaded +
                             "); running on CPUs " + CpuList(allowed)};
    }
    if (!PinTo(idle)) {
        return {allowed,
                "pinning: cannot: sched_setaffinity refused; running on CPUs " + CpuList(allowed)};
    }
    return {idle, "pinning: CPUs " + CpuList(idle) + ", the " + std::to_string(idle.size()) +
                      " of " + std::to_string(allowed.size()) +
                      " allowed that were idle over 0.5 s (busy: " + loaded + ")"};
}

}  // namespace skm
