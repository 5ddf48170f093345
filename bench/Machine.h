#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skm {

// What the benchmarks' floors are measured against: the processor, its
// caches, its clock, its load ports and its memory bandwidth, each measured
// or read in the run that uses them.

struct CacheLevel {
    int level;
    std::string type;  // "Data", "Instruction" or "Unified"
    std::size_t bytes;
    int sharedBy;  // CPUs
};

// sysfs's "48K", "1024K", "32M", "512": bytes; 0 for anything else.
std::size_t ParseCacheSize(std::string_view text);
// sysfs's "0-14", "0,2,4-5": how many CPUs; 0 for anything malformed.
int CountCpuList(std::string_view text);
// The caches of `cpu` as sysfs lists them under `root`
// (/sys/devices/system/cpu), nearest first; empty when there are none.
std::vector<CacheLevel> ReadCaches(const std::string& root, int cpu);
// "L1d 48 KiB, L1i 32 KiB, L2 1 MiB a core; L3 32 MiB shared by 15 CPUs"
std::string DescribeCaches(std::span<const CacheLevel> caches);

// The processor's name and its clock as /proc/cpuinfo states them.
std::string CpuModel();
double CpuInfoMhz();

// The clock, measured: a chain of dependent adds (one cycle each) timed;
// the best of several samples, in GHz.
double MeasureClockGhz();

// Loads a cycle, measured at `ghz` on loads from the nearest cache: 16-byte
// vector loads alone, and loads into general registers alone (which run
// through every load port). The best of several samples; 0 where this
// build cannot measure them (outside x86-64).
struct LoadRates {
    double vector;
    double all;
};
LoadRates MeasureLoadRates(double ghz);

// Bytes a second streamed by `threads` threads together, each over its
// share of `bytes`: read (summed, StreamSum) and written (StreamFill); the
// best of several passes.
struct Bandwidth {
    double readBytesPerSecond;
    double writeBytesPerSecond;
};
Bandwidth MeasureBandwidth(std::size_t bytes, int threads);

// Measured once, before any benchmark is registered.
struct MachineProfile {
    double ghz;
    int vectorLoadsPerCycle;  // the ports, a whole number from the measured rate
    int loadsPerCycle;
    LoadRates measuredLoads;
};
const MachineProfile& TheMachine();

}  // namespace skm
