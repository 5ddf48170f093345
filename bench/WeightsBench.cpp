#include <benchmark/benchmark.h>

#include <Eigen/SparseCholesky>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/Benchmarks.h"
#include "tests/viewer/weights/TestShapes.h"
#include "viewer/weights/AutoWeights.h"
#include "viewer/weights/BoneHeat.h"

namespace skm {

namespace {

// A figure standing: a head, a torso, arms out and two legs, on a grid of
// cells whose size gives about `vertices` vertices.
test::WeighedShape Figure(double vertices, int bonesAChain = 1) {
    const auto inside = [](float x, float y) {
        x -= 6.0f;
        y -= 4.0f;
        return std::hypot(x, y - 8.5f) < 1.2f || test::InBox(x, y, -1.5f, 2, 1.5f, 7.4f) ||
               test::InBox(x, y, -5, 5.8f, 5, 6.8f) || test::InBox(x, y, -1.3f, -3, -0.3f, 2.2f) ||
               test::InBox(x, y, 0.3f, -3, 1.3f, 2.2f);
    };
    const double area = 4.52 + 16.2 + 7.0 + 10.4;
    const auto cell = static_cast<float>(std::sqrt(area / vertices));
    const int columns = static_cast<int>(12.0f / cell) + 1;
    const int rows = static_cast<int>(14.0f / cell) + 1;
    test::WeighedShape s{"figure", test::GridShape(columns, rows, cell, inside), {}};
    const auto chain = [&](float x0, float y0, float x1, float y1, int count) {
        count *= bonesAChain;
        for (int i = 0; i < count; ++i) {
            const float a = float(i) / float(count), b = float(i + 1) / float(count);
            s.bones.push_back({{x0 + a * (x1 - x0), y0 + a * (y1 - y0)},
                               {x0 + b * (x1 - x0), y0 + b * (y1 - y0)}});
        }
    };
    chain(6, 6, 6, 11, 6);               // spine
    chain(6, 11, 6, 13.2f, 2);           // neck and head
    chain(4.5f, 10.3f, 1.2f, 10.3f, 5);  // arms
    chain(7.5f, 10.3f, 10.8f, 10.3f, 5);
    chain(5.2f, 6, 5.2f, 1.2f, 6);  // legs
    chain(6.8f, 6, 6.8f, 1.2f, 6);
    return s;
}

// The floor: Eigen's factorisation of the heat equation's matrix and the
// solve of every bone's right-hand side, as the program factors and solves
// it, the system built beforehand.
struct FactorAndSolve {
    HeatSystem system;
    Eigen::MatrixXd solved;
    void Run() {
        const Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(system.matrix);
        solved = solver.solve(system.rhs);
        benchmark::DoNotOptimize(solved.data());
    }
};

}  // namespace

void RegisterWeightsBenchmarks() {
    auto* figure = new test::WeighedShape(Figure(10'000));  // lives for the run
    auto* floor = new FactorAndSolve{BuildHeatSystem(figure->shape, figure->bones), {}};
    // The floor's solution is the program's weights before they are held
    // and trimmed: the same numbers, or the run stops.
    const WeightsResult check = ComputeAutoWeights(figure->shape, figure->bones);
    floor->Run();
    bool same = check.weights.has_value();
    for (std::size_t v = 0; same && v < check.weights->vertices; ++v) {
        std::vector<float> row(figure->bones.size());
        for (std::size_t b = 0; b < row.size(); ++b) {
            row[b] = static_cast<float>(std::clamp(
                floor->solved(static_cast<Eigen::Index>(v), static_cast<Eigen::Index>(b)), 0.0,
                1.0));
        }
        KeepStrongest(row, 4);
        same = std::equal(row.begin(), row.end(), check.weights->Vertex(v).begin());
    }
    if (!same) {
        std::fprintf(stderr, "auto-weights: the weights differ from the floor's solve: %s\n",
                     check.error.c_str());
        std::exit(1);
    }
    std::printf("auto-weights: %zu vertices, %zu triangles, %zu bones\n",
                figure->shape.positions.size(), figure->shape.triangles.size(),
                figure->bones.size());
    const auto ours = [figure] {
        benchmark::DoNotOptimize(ComputeAutoWeights(figure->shape, figure->bones));
    };
    const auto other = [floor] { floor->Run(); };
    benchmark::RegisterBenchmark("weights/auto-weights/10000/30", [ours](benchmark::State& state) {
        for (auto _ : state) ours();
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("weights/factor-solve/10000/30", [other](benchmark::State& state) {
        for (auto _ : state) other();
    })->Unit(benchmark::kMillisecond);
    Comparisons().push_back({"weights-vs-factor", ours, other, 1.5});

    // The two methods on the tests' shapes: how rough (the most a vertex's
    // weight differs from its neighbours' mean) and how long.
    for (const test::WeighedShape& s : test::TestShapes()) {
        double roughness[2];
        for (const WeightMethod method : {WeightMethod::Heat, WeightMethod::Biharmonic}) {
            AutoWeightOptions options;
            options.method = method;
            const WeightsResult r = ComputeAutoWeights(s.shape, s.bones, options);
            roughness[method == WeightMethod::Heat ? 0 : 1] =
                r.weights ? test::Roughness(s, *r.weights) : -1.0;
        }
        std::printf("auto-weights %s: %zu vertices, roughness %.3f by heat, %.3f biharmonic\n",
                    s.name.c_str(), s.shape.positions.size(), roughness[0], roughness[1]);
    }
    auto* arms = new test::WeighedShape(test::TwoArms());
    Comparisons().push_back(
        {"biharmonic-vs-heat",
         [arms] {
             AutoWeightOptions options;
             options.method = WeightMethod::Biharmonic;
             benchmark::DoNotOptimize(ComputeAutoWeights(arms->shape, arms->bones, options));
         },
         [arms] { benchmark::DoNotOptimize(ComputeAutoWeights(arms->shape, arms->bones)); }, 0.0});

    // A picture of 2048 x 2048 meshed at a spacing of 10 pixels gives about
    // 40 000 vertices: weighed by 64 bones, it should take under a second.
    auto* large = new test::WeighedShape(Figure(40'000, 2));
    for (const float x : {1.2f, 10.8f})
        large->bones.push_back({{x, 10.3f}, {x + (x < 6 ? -0.15f : 0.15f), 10.3f}});
    for (const float x : {5.2f, 6.8f}) large->bones.push_back({{x, 1.2f}, {x, 1.05f}});
    std::printf("auto-weights large: %zu vertices, %zu bones\n", large->shape.positions.size(),
                large->bones.size());
    benchmark::RegisterBenchmark("weights/auto-weights/40000/64", [large](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(ComputeAutoWeights(large->shape, large->bones));
    })->Unit(benchmark::kMillisecond);
}

}  // namespace skm
