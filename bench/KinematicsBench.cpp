/*
 * Times the skeleton's transform update against the same pass written with Eigen and against
 * trigonometry alone, at three skeleton sizes. CheckSincos runs first; then each size builds one
 * KinematicsCase, whose two kinematics must agree before its closures are registered as benchmarks
 * and queued in Comparisons(). The closures of one size share that case and write into its
 * buffers, so they must not run at the same time. A failed check ends the process with status 1,
 * so a size whose results differ is not registered.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/Benchmarks.h"
#include "bench/References.h"
#include "bench/Workloads.h"
#include "skm/skeleton/Skeleton.h"
#include "skm/skeleton/SnappedTrig.h"

namespace skm {

namespace {

// Members are initialised in the order declared here. `eigen` and `fast` copy from the skeleton's
// bones, so `skeleton` has to stay above them.
struct KinematicsCase {
    std::vector<BoneSetup> tree;
    CSkeleton skeleton;
    EigenKinematics eigen;
    std::vector<float> cosSin;
    FastRotations fast;

    // The comma expression runs Init() before Bones() is read for `eigen`, and `fast`, initialised
    // later, sees the same prepared bones. `cosSin` gets two floats a bone, the layout
    // RotationsOnly writes.
    explicit KinematicsCase(std::size_t bones)
        : tree(RandomTree(bones, 17)),
          skeleton(tree),
          eigen((skeleton.Init(), skeleton.Bones())),
          cosSin(2 * bones),
          fast(skeleton.Bones()) {}

    void CheckAgreement(const std::string& name) {
        skeleton.UpdateTransforms();
        eigen.Update();
        float worst = 0.0f;
        for (std::size_t i = 0; i < tree.size(); ++i) {
            const Bone& b = skeleton.Bones()[i];
            const auto& w = eigen.world[i].matrix();
            const auto& j = eigen.joint[i].matrix();
            // Both arrays list world and then joint, row by row, so that element e means the same
            // entry on either side.
            const float ours[12] = {b.world.m00, b.world.m01, b.world.m02, b.world.m10,
                                    b.world.m11, b.world.m12, b.joint.m00, b.joint.m01,
                                    b.joint.m02, b.joint.m10, b.joint.m11, b.joint.m12};
            const float theirs[12] = {w(0, 0), w(0, 1), w(0, 2), w(1, 0), w(1, 1), w(1, 2),
                                      j(0, 0), j(0, 1), j(0, 2), j(1, 0), j(1, 1), j(1, 2)};
            for (int e = 0; e < 12; ++e) worst = std::max(worst, std::fabs(ours[e] - theirs[e]));
        }
        if (!(worst <= 1e-5f)) {
            std::fprintf(stderr, "%s: Eigen differs from the program by %g\n", name.c_str(),
                         static_cast<double>(worst));
            std::exit(1);
        }
    }
};

// Times `update` over a skeleton of `bones` bones, counting bones.
template <typename Update>
void RegisterKinematics(const std::string& name, std::size_t bones, Update update) {
    // The closure is run after this function has returned, so it holds its own copies of `bones`
    // and `update`.
    benchmark::RegisterBenchmark(name.c_str(), [bones, update](benchmark::State& state) {
        for (auto _ : state) {
            update();
            // Makes the compiler assume that memory is read here, so the matrices written by
            // `update` cannot be dropped as unused.
            benchmark::ClobberMemory();
        }
        // Items are bones: 500 iterations over 1 000 bones count as 500 000, which makes rates
        // comparable between sizes.
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * bones));
    });
}

}  // namespace

// The trigonometry's floor must give the program's floats; whether glibc's
// sincos gives the same doubles as its cos and sin is said, not required.
void CheckSincos() {
    std::vector<float> angles = RandomAngles(100'000, 23);
    // Around the edges of the snap and of the quadrants, and large ones.
    for (int k = -64; k <= 64; ++k) {
        // Multiples of a quarter of pi out to 16 pi either way; at the even ones the cosine or the
        // sine is close to zero.
        angles.push_back(static_cast<float>(k) * 0.7853981633974483f);
        angles.push_back(static_cast<float>(k) * 1e-3f);
        angles.push_back(static_cast<float>(k) * 1e5f);
    }
    const SincosAgreement a = CompareSincos(angles);
    if (a.snappedDiffer != 0) {
        std::fprintf(
            stderr,
            "fk/trig-fast: %zu of %zu angles' snapped cosine or sine differ from the program's\n",
            a.snappedDiffer, a.angles);
        std::exit(1);
    }
    if (a.function == nullptr) {
        std::printf("trig-floor: no vector sincos in this build; the floor is SnappedCosSin\n");
        return;
    }
    std::printf(
        "trig-floor: glibc's vector sincos (%s) on %zu angles: both doubles the bits of its "
        "vector cos and sin on %zu, of std::cos and std::sin on %zu; snapped, every float the "
        "program's\n",
        a.function, a.angles, a.sameAsVectorCosSin, a.sameAsScalar);
}

void RegisterKinematicsBenchmarks() {
    CheckSincos();
    for (std::size_t bones : {1'000u, 10'000u, 100'000u}) {
        const std::string n = std::to_string(bones);
        // The closures below keep this pointer after the function returns, so the case is not
        // deleted here.
        auto* c = new KinematicsCase(bones);  // lives for the run
        c->CheckAgreement("fk/" + n);
        const auto ours = [c] { c->skeleton.UpdateTransforms(); };
        const auto eigen = [c] { c->eigen.Update(); };
        const auto trig = [c] { RotationsOnly(c->skeleton.Bones(), c->cosSin); };
        // Besides timing both ways, this sets `fast.way`, which the line printed next reports.
        const FastRotations::Timings ways = c->fast.ChooseFastest();
        std::printf(
            "trig-floor %s: sincos %.1f us, cos then sin %.1f us (the least of 7 calls "
            "each): the floor takes %s\n",
            n.c_str(), ways.sincos * 1e6, ways.cosThenSin * 1e6,
            c->fast.way == FastRotations::Way::Sincos ? "sincos" : "cos then sin");
        const auto fastTrig = [c] { c->fast.Update(); };
        RegisterKinematics("fk/ours/" + n, bones, ours);
        RegisterKinematics("fk/eigen/" + n, bones, eigen);
        RegisterKinematics("fk/trig/" + n, bones, trig);
        RegisterKinematics("fk/trig-fast/" + n, bones, fastTrig);
        // Eigen with the program's trigonometry, at 10 000 bones; and the
        // vectorised trigonometry alone, the floor of the pass, at 100 000.
        const bool main = bones == 10'000;
        // At 10 000 bones the entry is plain "fk-vs-eigen" with 0.8; the other sizes carry their
        // count, as in "fk-vs-eigen@1000", and 0.
        Comparisons().push_back(
            {main ? "fk-vs-eigen" : "fk-vs-eigen@" + n, ours, eigen, main ? 0.8 : 0.0});
        if (bones == 100'000) {
            Comparisons().push_back({"fk-vs-trig", ours, fastTrig, 1.3});
            Comparisons().push_back({"fk-vs-scalar-trig", ours, trig, 0});
            Comparisons().push_back({"trig-floor-vs-scalar", fastTrig, trig, 0});
            // The two ways side by side, whichever the floor took.
            const auto sincos = [c] { c->fast.UpdateBy(FastRotations::Way::Sincos); };
            const auto cosSin = [c] { c->fast.UpdateBy(FastRotations::Way::CosThenSin); };
            Comparisons().push_back({"trig-sincos-vs-cos-then-sin", sincos, cosSin, 0});
        }
    }
}

}  // namespace skm
