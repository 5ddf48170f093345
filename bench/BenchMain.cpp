// Runs every benchmark, then prints the comparisons that matter as ratios of
// two figures measured in the same run (ours divided by the other), each
// against its target.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/Benchmarks.h"

namespace {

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

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const Timing t{run.GetAdjustedRealTime() * toNs, run.GetAdjustedCPUTime() * toNs};
            std::string name = run.run_name.str();
            if (const auto repeats = name.find("/repeats:"); repeats != std::string::npos) {
                name.erase(repeats);
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[name] = t;
            } else if (run.run_type == Run::RT_Iteration) {
                singles[name] = t;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const Timing* Find(const std::string& name) const {
        if (auto m = medians.find(name); m != medians.end()) return &m->second;
        if (auto s = singles.find(name); s != singles.end()) return &s->second;
        return nullptr;
    }
};

std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown";
}

void PrintRatio(const CollectingReporter& r, const char* name, const std::string& ours,
                const std::string& other, double target, bool cpu) {
    const Timing* a = r.Find(ours);
    const Timing* b = r.Find(other);
    if (a == nullptr || b == nullptr) {
        std::printf("ratio %s missing (target <= %g)\n", name, target);
        return;
    }
    const double ratio = cpu ? a->cpuNs / b->cpuNs : a->realNs / b->realNs;
    std::printf("ratio %s %.3f (target <= %g)\n", name, ratio, target);
}

}  // namespace

int main(int argc, char** argv) {
    // Repetitions interleaved at random, so a noisy neighbour hurts every
    // implementation alike; the median of each is compared.
    std::vector<char*> args = {argv[0]};
    std::string defaults[] = {
        "--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
        "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.1"};
    for (std::string& d : defaults) args.push_back(d.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    RegisterSkinningBenchmarks();
    RegisterKinematicsBenchmarks();
    const std::string renderer = RegisterFrameBenchmarks();
    RegisterRigLoadBenchmarks();

    std::printf("machine: %s, %u cores; SDL: %s\n", CpuModel().c_str(),
                std::thread::hardware_concurrency(), renderer.c_str());
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nns per vertex (median): vertices/influences/bones  ours  eigen  glm  floor\n");
    for (const char* size : {"10000", "100000", "1000000"}) {
        for (const char* shape : {"1/64", "1/1000", "4/64", "4/1000"}) {
            const std::string key = std::string(size) + "/" + shape;
            const double n = std::stod(size);
            const auto ns = [&](const std::string& name) {
                const Timing* t = reporter.Find(name);
                return t != nullptr ? t->realNs / n : -1.0;
            };
            std::printf("  %-16s %6.2f %6.2f %6.2f %6.2f\n", key.c_str(), ns("skin/ours/" + key),
                        ns("skin/eigen/" + key), ns("skin/glm/" + key),
                        ns(std::string("skin/floor/") + size));
        }
    }
    std::printf("\n");

    const std::string skin = "1000000/4/1000";
    PrintRatio(reporter, "skin-vs-eigen", "skin/ours/" + skin, "skin/eigen/" + skin, 1.0, false);
    PrintRatio(reporter, "skin-vs-glm", "skin/ours/" + skin, "skin/glm/" + skin, 1.0, false);
    PrintRatio(reporter, "skin-vs-floor", "skin/ours/" + skin, "skin/floor/1000000", 2.0, false);
    PrintRatio(reporter, "fk-vs-eigen", "fk/ours/100000", "fk/eigen/100000", 1.0, false);
    PrintRatio(reporter, "fk-vs-trig", "fk/ours/100000", "fk/trig/100000", 1.5, false);
    PrintRatio(reporter, "frame-vs-raw-sdl", "frame/ours", "frame/raw-sdl", 1.05, true);
    std::printf("ratio allocs-per-frame %g (target <= 0)\n", AllocationsPerFrame());
    // Checking every field and building the rig, against parsing alone.
    PrintRatio(reporter, "rig-load-vs-parse", "rig/load", "rig/parse", 1.5, false);
    if (const Timing* load = reporter.Find("rig/load")) {
        std::printf("rig/load: %.1f ms for 100 000 vertices (target: well under a second)\n",
                    load->realNs / 1e6);
    }
    benchmark::Shutdown();
    return 0;
}
