#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/Benchmarks.h"
#include "bench/Machine.h"
#include "bench/References.h"
#include "bench/ScopedSkinningThreads.h"
#include "bench/VertexLoads.h"
#include "bench/Workloads.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/skeleton/Skeleton.h"

namespace skm {

namespace {

// One mesh bound to one posed skeleton, in every implementation's own form.
struct SkinningCase {
    std::vector<BoneSetup> tree;
    CSkeleton skeleton;
    std::unique_ptr<CSkinnedMesh> ours;
    std::unique_ptr<EigenSkinning> eigen;
    std::unique_ptr<GlmSkinning> glm;
    SkinningBytes floor;
    SkinningStream stream;

    SkinningCase(std::size_t vertices, int influences, std::size_t bones)
        : tree(RandomTree(bones, 7)), skeleton(tree) {
        skeleton.Init();
        // Pose it away from the rest pose, so that no matrix is trivial.
        const std::vector<float> angles = RandomAngles(bones, 11);
        for (std::size_t i = 0; i < bones; ++i) skeleton.Angle(i) = angles[i];
        skeleton.UpdateTransforms();

        const std::vector<MeshVertex> mesh = RandomVertices(vertices, influences, bones, 13);
        ours = std::make_unique<CSkinnedMesh>(skeleton, mesh);
        eigen = std::make_unique<EigenSkinning>(skeleton.Bones(), skeleton.InverseBind(), mesh);
        glm = std::make_unique<GlmSkinning>(skeleton.Bones(), skeleton.InverseBind(), mesh);
        floor = SkinningBytesOf(mesh, bones);
        stream = {floor};
    }

    // The references must compute what the program computes.
    void CheckAgreement(const std::string& name) {
        ours->Update();
        eigen->Update();
        glm->Update();
        // Bit for bit: the references are the same arithmetic on the same
        // values, in the same order.
        std::size_t differ = 0;
        for (std::size_t i = 0; i < floor.counts.size(); ++i) {
            const Point2D v = ours->SkinnedPositions()[i];
            for (const Point2D* r : {&eigen->bound.skinned[i], &glm->bound.skinned[i]}) {
                differ += std::memcmp(&v, r, sizeof(Point2D)) != 0;
            }
        }
        if (differ != 0) {
            std::fprintf(stderr, "%s: %zu positions of the references differ from the program's\n",
                         name.c_str(), differ);
            std::exit(1);
        }
    }
};

// Times `update` over a mesh of `vertices` vertices, reporting per vertex.
template <typename Update>
void RegisterSkinning(const std::string& name, std::size_t vertices, Update update) {
    benchmark::RegisterBenchmark(name.c_str(), [vertices, update](benchmark::State& state) {
        for (auto _ : state) {
            update();
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * vertices));
        state.counters["ns_per_vertex"] = benchmark::Counter(
            static_cast<double>(vertices),
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    });
}

}  // namespace

std::map<std::string, double>& FloorLoads() {
    static std::map<std::string, double> loads;
    return loads;
}

void RegisterSkinningBenchmarks() {
    const std::string largest = "1000000/4/1000";
    for (std::size_t vertices : {10'000u, 100'000u, 1'000'000u}) {
        for (int influences : {1, 4}) {
            for (std::size_t bones : {64u, 1000u}) {
                const std::string shape =
                    std::to_string(vertices) + "/" + std::to_string(influences);
                const std::string suffix = shape + "/" + std::to_string(bones);
                auto* c = new SkinningCase(vertices, influences, bones);  // lives for the run
                c->CheckAgreement("skin/" + suffix);
                // Ours on one thread, as the references run, whatever ran before.
                const auto ours = [c] {
                    const ScopedSkinningThreads one(1);
                    c->ours->Update();
                };
                const auto eigen = [c] { c->eigen->Update(); };
                const auto glm = [c] { c->glm->Update(); };
                RegisterSkinning("skin/ours/" + suffix, vertices, ours);
                RegisterSkinning("skin/eigen/" + suffix, vertices, eigen);
                RegisterSkinning("skin/glm/" + suffix, vertices, glm);
                // The targets at 100 000 vertices of four influences over 1000
                // bones, in cache; the other sizes for information.
                const bool main = suffix == "100000/4/1000";
                Comparisons().push_back({main ? "skin-vs-eigen" : "skin-vs-eigen@" + suffix, ours,
                                         eigen, main ? 0.75 : 0.0});
                Comparisons().push_back(
                    {main ? "skin-vs-glm" : "skin-vs-glm@" + suffix, ours, glm, main ? 0.75 : 0.0});
                // Across threads: the scaling curve of the large sizes, and the
                // target at 1 000 000 vertices of four influences.
                if (influences == 4 && bones == 1000 && vertices >= 100'000) {
                    for (const int threads : {2, 4, 8}) {
                        const auto spread = [c, threads] {
                            const ScopedSkinningThreads on(threads);
                            c->ours->Update();
                        };
                        RegisterSkinning(
                            "skin/ours-threads-" + std::to_string(threads) + "/" + suffix, vertices,
                            spread);
                        if (threads != 4) continue;
                        const bool target = vertices == 1'000'000;
                        Comparisons().push_back(
                            {target ? "skin-threads-4" : "skin-threads-4@" + suffix, spread, ours,
                             target ? 0.3 : 0.0});
                    }
                }
                if (bones != 1000) continue;
                // The floor depends on the bytes, not on the bones: the
                // longer of its loads' cycles, worked out at the measured
                // clock, and its bytes streamed, timed.
                const MachineProfile& machine = TheMachine();
                const VertexLoads loads = LoadsAVertex(influences, WidestLoadOfThisBuild());
                const double loadsNs =
                    LoadCycles(loads, machine.vectorLoadsPerCycle, machine.loadsPerCycle) /
                    machine.ghz;
                FloorLoads()[shape] = loadsNs;
                const auto bytes = [c] { SkinningFloorBytes(c->floor); };
                const auto stream = [c] { c->stream.Run(); };
                RegisterSkinning("skin/floor-bytes/" + shape, vertices, bytes);
                RegisterSkinning("skin/memcpy/" + shape, vertices, stream);
                if (suffix == "100000/4/1000") {
                    // In the L3 here: the loads bound it, not the bytes.
                    Comparison floor{"skin-vs-floor@" + suffix, ours, bytes, 1.5};
                    floor.otherAtLeastSeconds = loadsNs * 1e-9 * static_cast<double>(vertices);
                    Comparisons().push_back(floor);
                }
                if (suffix == largest) {
                    const double perVertex =
                        static_cast<double>(c->floor.ReadBytes() + c->floor.WrittenBytes()) /
                        static_cast<double>(vertices);
                    std::printf(
                        "skin-floor %s: loads %.3f ns a vertex (%d general and %d vector loads at "
                        "%d vector and %d in all a cycle, %d-byte loads, %.3f GHz); bytes %.1f a "
                        "vertex, streamed and timed below (skin/floor-bytes)\n",
                        shape.c_str(), loadsNs, loads.general, loads.vector,
                        machine.vectorLoadsPerCycle, machine.loadsPerCycle, WidestLoadOfThisBuild(),
                        machine.ghz, perVertex);
                    Comparison floor{"skin-vs-floor", ours, bytes, 1.5};
                    floor.otherAtLeastSeconds = loadsNs * 1e-9 * static_cast<double>(vertices);
                    Comparisons().push_back(floor);
                    Comparisons().push_back({"floor-bytes-vs-memcpy", bytes, stream, 0});
                }
            }
        }
    }
}

}  // namespace skm
