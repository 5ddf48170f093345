#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/Benchmarks.h"
#include "skm/ik/IkSolver.h"

namespace skm {

namespace {

// An arm of two bones reaching for a target that circles within reach, so
// that every solve has work to do.
struct TwoBoneCase {
    std::vector<BoneSetup> bones = {{-1, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 0, 0}, {2, 2, 0, 0}};
    CSkeleton skeleton{bones};
    float phase = 0.0f;
    TwoBoneCase() { skeleton.Init(); }
    void Solve() {
        phase += 0.01f;
        SolveTwoBone(skeleton, 1, 2, {2.5f * std::cos(phase), 2.5f * std::sin(phase)}, 1, 1.0f);
    }
};

// A chain of eight bones of one unit, and one sweep of descent a call.
struct ChainCase {
    std::vector<BoneSetup> bones;
    CSkeleton skeleton;
    std::vector<std::size_t> chain = {1, 2, 3, 4, 5, 6, 7, 8};
    float phase = 0.0f;
    static std::vector<BoneSetup> Chain() {
        std::vector<BoneSetup> b = {{-1, 0, 0, 0}, {0, 0, 0, 0}};
        for (int i = 2; i <= 9; ++i) b.push_back({i - 1, 1, 0, 0.1f});
        return b;
    }
    ChainCase() : bones(Chain()), skeleton(bones) { skeleton.Init(); }
    void Sweep() {
        phase += 0.01f;
        SolveChain(skeleton, chain, {5.0f * std::cos(phase), 5.0f * std::sin(phase)}, 1, 0.0f);
    }
};

}  // namespace

void RegisterIkBenchmarks() {
    auto* two = new TwoBoneCase;  // lives for the run
    benchmark::RegisterBenchmark("ik/two-bone", [two](benchmark::State& state) {
        for (auto _ : state) {
            two->Solve();
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    });
    auto* chain = new ChainCase;
    benchmark::RegisterBenchmark("ik/chain-sweep/8", [chain](benchmark::State& state) {
        for (auto _ : state) {
            chain->Sweep();
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 8));
    });
}

}  // namespace skm
