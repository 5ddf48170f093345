// Runs every benchmark, then prints the comparisons that matter as ratios of
// two figures measured in the same run (ours divided by the other), each
// against its target.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/Benchmarks.h"
#include "bench/CorePinning.h"
#include "bench/Machine.h"
#include "skm/mesh/SkinnedMesh.h"

using namespace skm;

namespace {

// Times for one iteration, in nanoseconds whatever unit the benchmark reports in.
struct Timing {
    double realNs;
    double cpuNs;
};

// The console output as usual, keeping each benchmark's median (or its only
// run, without repetitions).
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, Timing> medians;
    std::map<std::string, Timing> singles;

    // Files each run under its name for the tables printed later, then lets the base class print
    // it as usual.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // The multiplier is the number of units in a second: for microseconds it is 1e6, so
            // toNs is 1000.
            const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const Timing t{run.GetAdjustedRealTime() * toNs, run.GetAdjustedCPUTime() * toNs};
            std::string name = run.run_name.str();
            // A benchmark that sets its own repetitions has them appended to its name; cutting
            // there lets Find use the plain name, "a/b/repeats:3" becoming "a/b".
            if (const auto repeats = name.find("/repeats:"); repeats != std::string::npos) {
                name.erase(repeats);
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[name] = t;
            } else if (run.run_type == Run::RT_Iteration) {
                // Several plain runs of one name overwrite each other, and the last one stays.
                singles[name] = t;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prefers the median to a single run. Null means that the benchmark did not run, for instance
    // because a filter left it out, so callers must test for it.
    const Timing* Find(const std::string& name) const {
        if (auto m = medians.find(name); m != medians.end()) return &m->second;
        if (auto s = singles.find(name); s != singles.end()) return &s->second;
        return nullptr;
    }
};

// The machine, before anything is timed: the processor, its caches, its
// clock and load ports, and the bandwidth of one core and of the threads the
// benchmarks use, over the largest skinning's bytes.
void PrintMachine(const Pinning& pinning) {
    std::printf("processor: %s, %u CPUs online; /proc/cpuinfo: %.0f MHz\n", CpuModel().c_str(),
                std::thread::hardware_concurrency(), CpuInfoMhz());
    // With no pinned cores, the caches described are those of core 0.
    const int first = pinning.cores.empty() ? 0 : pinning.cores.front();
    std::printf("%s\n", DescribeCaches(ReadCaches("/sys/devices/system/cpu", first)).c_str());
    std::printf("%s\n", pinning.report.c_str());
    const MachineProfile& m = TheMachine();
    std::printf(
        "clock: %.3f GHz, measured by a chain of dependent adds; load ports: %d vector loads "
        "and %d in all a cycle (measured %.2f 16-byte and %.2f 4-byte loads a cycle)\n",
        m.ghz, m.vectorLoadsPerCycle, m.loadsPerCycle, m.measuredLoads.vector, m.measuredLoads.all);
    // 1 000 000 vertices of four influences: 33 bytes a vertex read, 8 written.
    constexpr std::size_t kBytes = 41'000'000;
    const int cores = std::max<int>(1, static_cast<int>(pinning.cores.size()));
    std::vector<int> counts = {1, 8};
    // Adds the pinned core count unless it is already in the list: 4 cores give 1, 8 and 4
    // threads, and 8 cores just 1 and 8.
    if (cores != 8 && cores != 1) counts.push_back(cores);
    for (const int threads : counts) {
        // One core: the calling thread alone on the first of them.
        const bool one = threads == 1 && !pinning.cores.empty();
        if (one) PinTo(std::span<const int>(pinning.cores).first(1));
        const Bandwidth b = MeasureBandwidth(kBytes, threads);
        // Back to the full set, or the threads started later would all inherit the single core.
        if (one) PinTo(pinning.cores);
        std::printf("bandwidth over 41 MB, %d thread%s%s: %.1f GB/s read, %.1f GB/s written\n",
                    threads, threads == 1 ? "" : "s",
                    threads > cores ? " (more than the cores)" : "", b.readBytesPerSecond / 1e9,
                    b.writeBytesPerSecond / 1e9);
    }
    std::fflush(stdout);
}

// Every comparison's two sides, once each, must leave the skinning threads
// as they found them: a benchmark that sets its own count and keeps it would
// run whatever is timed after it on that count.
bool ThreadsKept() {
    constexpr int kFound = 3;  // a count no benchmark asks for
    // Set once, before the loop: the check after each side then names the first comparison that
    // changes the count.
    SetSkinningThreads(kFound);
    for (const Comparison& c : Comparisons()) {
        for (const auto* side : {&c.ours, &c.other}) {
            (*side)();
            if (SkinningThreads() != kFound) {
                std::fprintf(stderr, "%s: leaves %d skinning threads, not the %d it found\n",
                             c.name.c_str(), SkinningThreads(), kFound);
                return false;
            }
        }
    }
    // The timed runs start from one skinning thread, not from the count used for this check.
    SetSkinningThreads(1);
    return true;
}

}  // namespace

// A static inside the function is constructed on first use, so the registering functions can
// append without depending on the order in which globals are initialised. Appending may move the
// entries, so keep no reference to one across it.
std::vector<Comparison>& skm::Comparisons() {
    static std::vector<Comparison> all;
    return all;
}

int main(int argc, char** argv) {
    // Repetitions interleaved at random, so a noisy neighbour hurts every
    // implementation alike; the median of each is compared.
    std::vector<char*> args = {argv[0]};
    // The argument list holds pointers into these strings, so they have to outlive it. They go
    // ahead of the command line's own flags, and a flag given again there overrides the default.
    std::string defaults[] = {
        "--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
        "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.1"};
    for (std::string& d : defaults) args.push_back(d.data());
    // --ratios=REGEX picks the comparisons by name (all by default); the
    // rest goes to Google Benchmark.
    std::regex ratios(".*");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--ratios=", 0) == 0) {
            // Nine is the length of "--ratios=". The option is kept out of args because Google
            // Benchmark does not know it.
            ratios = std::regex(arg.substr(9));
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    // Pinned before any thread starts, so that every thread inherits it.
    PrintMachine(PinToIdleCores());

    // Registering also fills Comparisons(), so it has to be finished before ThreadsKept walks that
    // list.
    RegisterSkinningBenchmarks();
    RegisterKinematicsBenchmarks();
    const std::string renderer = RegisterFrameBenchmarks();
    RegisterRigLoadBenchmarks();
    RegisterAnimationBenchmarks();
    RegisterIkBenchmarks();
    RegisterCrowdBenchmarks();
    RegisterImportBenchmarks();
    RegisterGltfBenchmarks();
    RegisterWeightsBenchmarks();
    RegisterMeshBenchmarks();
    RegisterEditBenchmarks();
    // Stops before anything is timed, since later figures would have been taken on the wrong
    // thread count.
    if (!ThreadsKept()) return 1;

    std::printf("SDL: %s\n", renderer.c_str());
    // Lives until the end of main, because the tables and summary lines below look up their times
    // in it.
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf(
        "\nns per vertex (median): vertices/influences/bones  ours  eigen  glm  floor (the longer "
        "of loads and bytes)  loads  bytes  memcpy\n");
    for (const char* size : {"10000", "100000", "1000000"}) {
        for (const char* shape : {"1/64", "1/1000", "4/64", "4/1000"}) {
            const std::string key = std::string(size) + "/" + shape;
            // Drops the bone count, on which the floor and memcpy figures do not depend:
            // "10000/4/64" becomes "10000/4".
            const std::string bytes = key.substr(0, key.rfind('/'));
            const double n = std::stod(size);
            // A call covers all n vertices, so 200 000 ns over 10 000 of them is 20 ns each. A
            // benchmark that did not run shows as -1.
            const auto ns = [&](const std::string& name) {
                const Timing* t = reporter.Find(name);
                return t != nullptr ? t->realNs / n : -1.0;
            };
            const auto loads = FloorLoads().find(bytes);
            const double loadsNs = loads != FloorLoads().end() ? loads->second : -1.0;
            const double bytesNs = ns("skin/floor-bytes/" + bytes);
            // The floor is the larger of the two bounds, but without the bytes measurement it is
            // -1, as the loads alone would pass for the whole floor.
            std::printf("  %-16s %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f\n", key.c_str(),
                        ns("skin/ours/" + key), ns("skin/eigen/" + key), ns("skin/glm/" + key),
                        bytesNs < 0 ? -1.0 : std::max(loadsNs, bytesNs), loadsNs, bytesNs,
                        ns("skin/memcpy/" + bytes));
        }
    }
    std::printf("\nus per pass (median): bones  ours  eigen  trig  trig-fast\n");
    for (const char* bones : {"1000", "10000", "100000"}) {
        // The prefix ends in a slash and the bone count completes it: "fk/ours/" and "1000" give
        // "fk/ours/1000".
        const auto us = [&](const std::string& name) {
            const Timing* t = reporter.Find(name + bones);
            return t != nullptr ? t->realNs / 1e3 : -1.0;
        };
        std::printf("  %-7s %8.1f %8.1f %8.1f %8.1f\n", bones, us("fk/ours/"), us("fk/eigen/"),
                    us("fk/trig/"), us("fk/trig-fast/"));
    }

    // The ratios, each from samples of both sides taken in alternation.
    std::printf(
        "\nratios: the median of paired samples, ours divided by the other; spread is "
        "the quartiles\n");
    for (const Comparison& c : Comparisons()) {
        // Searches anywhere in the name, so "sample" picks both sample-vs-search and
        // sample-vs-search-linear.
        if (!std::regex_search(c.name, ratios)) continue;
        PairedOptions options;
        options.clock = c.clock;
        options.otherAtLeastSeconds = c.otherAtLeastSeconds;
        // Times both sides afresh instead of using the reporter's figures, so a ratio does not
        // need its benchmarks to have run above.
        PairedRatio r = MeasurePaired(c.ours, c.other, options);
        if (c.share) {
            // Turns with / without into the part of the whole that the extra work takes: a ratio
            // of 1.25 gives 1 - 1 / 1.25 = 0.2. The mapping is increasing, so the low quartile
            // stays the low one.
            for (double* q : {&r.median, &r.lowQuartile, &r.highQuartile}) *q = 1.0 - 1.0 / *q;
        }
        // A target of zero marks a comparison that is printed for information, with nothing to
        // meet.
        if (c.target > 0) {
            PrintRatio(c.name, r, c.target);
        } else {
            std::printf("info %s %.3f spread %.3f-%.3f over %d pairs\n", c.name.c_str(), r.median,
                        r.lowQuartile, r.highQuartile, r.pairs);
        }
        std::printf("     (%s: %.4g ns against %.4g ns a call)\n", c.name.c_str(), r.oursNs,
                    r.otherNs);
    }
    // These counts come from running the frames here, not from the reporter, so they are printed
    // whatever benchmarks were filtered out.
    std::printf("ratio allocs-per-frame %g (target <= 0)\n", AllocationsPerFrame());
    std::printf("ratio allocs-per-frame-playing %g (target <= 0)\n",
                AnimationAllocationsPerFrame());
    std::printf("ratio allocs-per-frame-crowd-1000-panel %g (target <= 0)\n",
                CrowdAllocationsPerFrame());
    // One call samples the whole clip, so its time is spread over AnimationChannels(), 3 for each
    // of 64 bones: 1920 ns over 192 channels is 10 ns.
    const auto perChannel = [&](const char* name) {
        const Timing* t = reporter.Find(name);
        return t != nullptr ? t->realNs / static_cast<double>(AnimationChannels()) : -1.0;
    };
    std::printf(
        "sample: %.2f ns a bone channel playing forward, %.2f seeking, %.2f searching "
        "plainly; all linear: %.2f forward, %.2f searching\n",
        perChannel("sample/forward"), perChannel("sample/seek"), perChannel("sample/search"),
        perChannel("sample/linear-forward"), perChannel("sample/linear-search"));
    // This line and the ones after it are left out when their benchmark did not run, where the
    // tables above print -1.
    if (const Timing* two = reporter.Find("ik/two-bone")) {
        std::printf("ik-two-bone: %.1f ns a solve\n", two->realNs);
    }
    if (const Timing* chain = reporter.Find("ik/chain-sweep/8")) {
        std::printf("ik-chain: %.1f ns an iteration a bone, 8 bones\n", chain->realNs / 8.0);
    }
    if (const Timing* character = reporter.Find("character/update")) {
        // A frame at 60 fps lasts 16 666.7 us, so an update of 166.667 us is 1% of it.
        std::printf(
            "character-update: %.2f us for 64 bones and 600 vertices (sample, kinematics, "
            "skinning), %.2f%% of a 60 fps frame\n",
            character->realNs / 1e3, character->realNs / 1e3 / 16'666.7 * 100.0);
    }
    if (const Timing* ik = reporter.Find("character/update-ik")) {
        // Looked up separately, since a filter can keep one of the pair and drop the other; the
        // missing time then prints as -1.
        const Timing* off = reporter.Find("character/update-ik-off");
        std::printf(
            "character-update-ik: %.2f us for 70 bones, 4 two-bone constraints and 600 vertices; "
            "%.2f us with the constraints off\n",
            ik->realNs / 1e3, off != nullptr ? off->realNs / 1e3 : -1.0);
    }
    if (const Timing* load = reporter.Find("rig/load")) {
        std::printf("rig/load: %.1f ms for 100 000 vertices (target: well under a second)\n",
                    load->realNs / 1e6);
    }
    PrintLargestCrowds();
    benchmark::Shutdown();
    return 0;
}
