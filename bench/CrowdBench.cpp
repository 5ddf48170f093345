#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/Benchmarks.h"
#include "bench/ScopedSkinningThreads.h"
#include "bench/Workloads.h"
#include "skm/crowd/Crowd.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

namespace {

constexpr std::size_t kBones = 64;
constexpr std::size_t kVertices = 600;
constexpr std::size_t kCrowd = 1000;
constexpr double kFrame = 1.0 / 60.0;
constexpr double kFrameBudget = 1.0 / 60.0;

// The character every crowd is made of: 64 bones, 600 vertices of four
// influences, a ten-second clip on every bone's three channels.
struct Character {
    std::vector<BoneSetup> tree = RandomTree(kBones, 5);
    std::vector<Clip> clips = {CharacterClip(kBones)};
    CSkeleton skeleton{tree};
    CSkinnedMesh mesh{skeleton};

    Character() {
        skeleton.Init();
        skeleton.Scale(0);  // room for the clip's scales
        mesh = CSkinnedMesh(skeleton, RandomVertices(kVertices, 4, kBones, 3));
    }
};

Character& TheCharacter() {
    static Character* character = new Character;  // lives for the run
    return *character;
}

// A crowd of the character playing its clip, a frame further each update.
struct CrowdCase {
    explicit CrowdCase(std::size_t count) {
        Character& c = TheCharacter();
        crowd.Reset(c.mesh, c.skeleton, c.tree, c.clips, {}, count);
    }
    void Frame(int threads) {
        const ScopedSkinningThreads on(threads);
        time += kFrame;
        crowd.Update(0, time, true, {});
        benchmark::DoNotOptimize(crowd.Positions(0).data());
    }
    CCrowd crowd;
    double time = 0.0;
};

// The crowd's instances skinned from their poses as they are, on one
// thread: through the character's shared mesh, or each through a mesh of
// its own (bind data copied per instance) bound to its own skeleton. Both
// by SkinInto into dense positions of their own, so that they differ in
// the sharing alone.
struct SharingCase {
    CrowdCase posed{kCrowd};
    std::vector<CSkinnedMesh::PoseScratch> scratch;
    std::vector<std::vector<Point2D>> out;
    std::vector<CSkeleton> skeletons;
    std::vector<CSkinnedMesh> own;
    std::vector<CSkinnedMesh::PoseScratch> ownScratch;
    std::vector<std::vector<Point2D>> ownOut;

    SharingCase() {
        posed.Frame(1);
        const Character& c = TheCharacter();
        skeletons.reserve(kCrowd);
        own.reserve(kCrowd);
        const std::vector<MeshVertex> vertices(c.mesh.Vertices().begin(), c.mesh.Vertices().end());
        for (std::size_t i = 0; i < kCrowd; ++i) {
            scratch.push_back(c.mesh.MakeScratch());
            out.emplace_back(kVertices);
            skeletons.push_back(posed.crowd.Skeleton(i));
            own.emplace_back(skeletons.back(), vertices);
            own.back().Bind();
            ownScratch.push_back(own.back().MakeScratch());
            ownOut.emplace_back(kVertices);
        }
        Shared();
        OwnCopies();
        for (std::size_t i = 0; i < kCrowd; ++i) {
            for (std::size_t v = 0; v < kVertices; ++v) {
                if (std::bit_cast<std::uint64_t>(out[i][v]) !=
                    std::bit_cast<std::uint64_t>(ownOut[i][v])) {
                    std::fprintf(stderr, "crowd: shared and own meshes skin otherwise\n");
                    std::exit(1);
                }
            }
        }
    }
    void Shared() {
        const CSkinnedMesh& mesh = TheCharacter().mesh;
        bool skinned = true;
        for (std::size_t i = 0; i < kCrowd; ++i) {
            skinned = mesh.SkinInto(skeletons[i], scratch[i], out[i]) && skinned;
        }
        benchmark::DoNotOptimize(out[0].data());
        if (!skinned) std::abort();
    }
    void OwnCopies() {
        bool skinned = true;
        for (std::size_t i = 0; i < kCrowd; ++i) {
            skinned = own[i].SkinInto(skeletons[i], ownScratch[i], ownOut[i]) && skinned;
        }
        benchmark::DoNotOptimize(ownOut[0].data());
        if (!skinned) std::abort();
    }
};

// The seconds a crowd of `count` takes an update on `threads` threads: the
// median of a few.
double UpdateSeconds(std::size_t count, int threads) {
    CrowdCase c(count);
    c.Frame(threads);  // the threads started, the cursors placed
    std::vector<double> seconds;
    for (int i = 0; i < 9; ++i) {
        const auto start = std::chrono::steady_clock::now();
        c.Frame(threads);
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(seconds.begin(), seconds.begin() + 4, seconds.end());
    return seconds[4];
}

}  // namespace

void RegisterCrowdBenchmarks() {
    auto* crowd = new CrowdCase(kCrowd);  // lives for the run
    crowd->Frame(1);
    const auto one = [crowd] { crowd->Frame(1); };
    const auto eight = [crowd] { crowd->Frame(8); };
    for (const int threads : {1, 2, 4, 8}) {
        benchmark::RegisterBenchmark(("crowd/1000/threads-" + std::to_string(threads)).c_str(),
                                     [crowd, threads](benchmark::State& state) {
                                         for (auto _ : state) crowd->Frame(threads);
                                         state.SetItemsProcessed(state.iterations() * kCrowd);
                                     })
            ->UseRealTime();
    }
    Comparisons().push_back({"crowd-1000", eight, one, 0.2});

    auto* sharing = new SharingCase;  // lives for the run
    benchmark::RegisterBenchmark("crowd/skin-1000/shared", [sharing](benchmark::State& state) {
        for (auto _ : state) sharing->Shared();
        state.SetItemsProcessed(state.iterations() * kCrowd);
    });
    benchmark::RegisterBenchmark("crowd/skin-1000/own-copies", [sharing](benchmark::State& state) {
        for (auto _ : state) sharing->OwnCopies();
        state.SetItemsProcessed(state.iterations() * kCrowd);
    });
    Comparisons().push_back({"crowd-shared-vs-own-copies", [sharing] { sharing->Shared(); },
                             [sharing] { sharing->OwnCopies(); }, 0});
}

void PrintLargestCrowds() {
    const double alone = UpdateSeconds(kCrowd, 1);
    const double eight = UpdateSeconds(kCrowd, 8);
    std::printf("crowd-1000: %.2f ms a frame on 1 thread, %.2f ms on 8 (%.2f us a character)\n",
                alone * 1e3, eight * 1e3, eight * 1e6 / kCrowd);
    // The cores this process may run on (fewer than the machine's when
    // pinned).
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores =
        sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(CPU_COUNT(&set), 1) : 1;
    for (const int threads : {8, cores}) {
        // From the rate at 1000, then measured and moved towards the
        // budget a few times: the largest count measured within it.
        auto count = static_cast<std::size_t>(
            kFrameBudget / (threads == 8 ? eight : UpdateSeconds(kCrowd, threads)) * kCrowd);
        std::size_t best = 0;
        double bestSeconds = 0.0;
        for (int tries = 0; tries < 6 && count > 0; ++tries) {
            const double seconds = UpdateSeconds(count, threads);
            if (seconds <= kFrameBudget && count > best) {
                best = count;
                bestSeconds = seconds;
            }
            count = static_cast<std::size_t>(static_cast<double>(count) * kFrameBudget / seconds *
                                             0.98);
        }
        std::printf(
            "crowd-largest: %zu characters update in %.2f ms on %d threads (within 16.7 ms)\n",
            best, bestSeconds * 1e3, threads);
        if (threads == cores) break;
    }
}

}  // namespace skm
