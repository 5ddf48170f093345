#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skm {

// Each CPU's time from /proc/stat's "cpuN" lines, in clock ticks: busy is
// everything but idle and iowait.
struct CpuTime {
    int cpu;
    unsigned long long busy;
    unsigned long long total;
};
std::vector<CpuTime> ParseProcStat(std::string_view text);

// The busy share of each of `cpus` between two readings (1 for a CPU
// missing from either, or that did not tick).
std::vector<double> BusyShares(std::span<const int> cpus, std::span<const CpuTime> before,
                               std::span<const CpuTime> after);

// The CPUs of `cpus` whose busy share is at most `busyAtMost`, in order.
std::vector<int> IdleOf(std::span<const int> cpus, std::span<const double> busy, double busyAtMost);

// The CPUs this process may run on.
std::vector<int> AllowedCpus();
// Restricts the calling thread, and every thread it starts afterwards, to
// `cpus`; false when the system refuses.
bool PinTo(std::span<const int> cpus);

// Pins the process to the CPUs it is allowed that are idle over a short
// look at /proc/stat, before it starts any thread. `cores` is what it runs
// on afterwards; `report` one line saying which, or why it could not.
struct Pinning {
    std::vector<int> cores;
    std::string report;
};
Pinning PinToIdleCores();

// "0-3,5" for 0, 1, 2, 3, 5.
std::string CpuList(std::span<const int> cpus);

}  // namespace skm
