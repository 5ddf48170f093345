#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/Benchmarks.h"
#include "bench/Workloads.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/rig/Rig.h"
#include "skm/skeleton/Skeleton.h"
#include "viewer/edit/BoneOps.h"

namespace skm {

namespace {

constexpr std::size_t kVertices = 100'000;
constexpr std::size_t kBones = 64;

// A rig of 100 000 vertices of two influences over 64 bones, bound in the
// joint's frame; each edit turns and moves the root at rest, which every
// bone follows, so every vertex is bound again.
struct RebindCase {
    Rig rig;
    bool flip = false;
    RebindCase() {
        rig.bones = RandomTree(kBones, 31);
        rig.vertices = RandomVertices(kVertices, 2, kBones, 32);
    }
    SetBoneRest Next() {
        flip = !flip;
        const BoneSetup& root = rig.bones[0];
        return SetBoneRest{0, flip ? 0.5f : -0.5f, root.y, flip ? 0.3f : -0.2f, 1.0f, 1.0f};
    }
    void Edit() {
        SetBoneRest op = Next();
        std::string error;
        op.Apply(rig, error);
        benchmark::DoNotOptimize(op.saved.moved.data());
    }
    // A plain bind of the same vertices: the mesh made and bound to the
    // skeleton at rest.
    void Bind(const CSkeleton& skeleton) const {
        CSkinnedMesh mesh(skeleton, rig.vertices);
        mesh.Bind();
        benchmark::DoNotOptimize(mesh.Vertices().data());
    }
    // Every vertex shows at rest where it did, and all of them were bound
    // again; the run stops otherwise.
    void Check() {
        const auto shown = [&] {
            CSkeleton skeleton(rig.bones, rig.bind);
            skeleton.Init();
            CSkinnedMesh mesh(skeleton, rig.vertices);
            mesh.Update();
            return std::vector<MeshVertex>(mesh.Vertices().begin(), mesh.Vertices().end());
        };
        const std::vector<MeshVertex> before = shown();
        SetBoneRest op = Next();
        std::string error;
        op.Apply(rig, error);
        const std::vector<MeshVertex> after = shown();
        double worst = 0.0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            worst = std::max({worst, std::fabs(double(before[i].skinnedX) - after[i].skinnedX),
                              std::fabs(double(before[i].skinnedY) - after[i].skinnedY)});
        }
        if (op.saved.moved.size() != kVertices || worst > 1e-3) {
            std::fprintf(stderr, "edit-rebind: %zu of %zu vertices bound again, moved up to %g\n",
                         op.saved.moved.size(), kVertices, worst);
            std::exit(1);
        }
    }
};

}  // namespace

void RegisterEditBenchmarks() {
    auto* edit = new RebindCase;  // lives for the run
    edit->Check();
    auto* skeleton = new CSkeleton(edit->rig.bones, edit->rig.bind);
    skeleton->Init();
    benchmark::RegisterBenchmark("edit-rebind-100k", [edit](benchmark::State& state) {
        for (auto _ : state) {
            edit->Edit();
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kVertices));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("edit-bind-100k", [edit, skeleton](benchmark::State& state) {
        for (auto _ : state) {
            edit->Bind(*skeleton);
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kVertices));
    })->Unit(benchmark::kMillisecond);
    Comparisons().push_back({"edit-rebind-vs-bind", [edit] { edit->Edit(); },
                             [edit, skeleton] { edit->Bind(*skeleton); }, 1.2});
}

}  // namespace skm
