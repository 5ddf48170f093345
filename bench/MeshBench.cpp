#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench/Benchmarks.h"
#include "viewer/meshing/MeshFromImage.h"

namespace skm {

namespace {

double SegmentDistance(double x, double y, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy));
}

// A character's silhouette filling a square picture `side` pixels across,
// its edge anti-aliased: a head with a hole for an eye, a body, two arms
// (one raised, its hand clear of the head), two legs and a tail, in units of
// the side.
bool InCharacter(double x, double y) {
    const auto near = [&](double x0, double y0, double x1, double y1, double r) {
        return SegmentDistance(x, y, x0, y0, x1, y1) <= r;
    };
    if (std::hypot(x - 0.55, y - 0.17) <= 0.025) return false;  // the eye
    return std::hypot(x - 0.5, y - 0.18) <= 0.11 ||             // head
           near(0.5, 0.3, 0.5, 0.6, 0.1) ||                     // body
           near(0.42, 0.35, 0.2, 0.55, 0.035) ||                // left arm, down
           near(0.58, 0.35, 0.8, 0.12, 0.035) ||                // right arm, raised
           near(0.45, 0.62, 0.35, 0.93, 0.045) ||               // left leg
           near(0.55, 0.62, 0.66, 0.93, 0.045) ||               // right leg
           near(0.4, 0.66, 0.1, 0.8, 0.015);                    // tail
}

Image Silhouette(int side) {
    Image image;
    image.width = image.height = side;
    image.pixels.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            int hits = 0;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                    hits += InCharacter((x + 0.25 + 0.5 * i) / side, (y + 0.25 + 0.5 * j) / side);
            image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) +
                         static_cast<std::size_t>(x)] =
                (static_cast<std::uint32_t>(hits * 255 / 4) << 24) | 0x40A060u;
        }
    }
    return image;
}

// What a user would ask of a picture that size: edges of about 1/40 of it.
MeshFromImageOptions Options(int side) {
    MeshFromImageOptions options;
    options.spacing = side / 40.0;
    return options;
}

struct MeshCase {
    Image picture;
    MeshFromImageOptions options;
    ImageMesh mesh;
    explicit MeshCase(int side) : picture(Silhouette(side)), options(Options(side)) {
        std::string error;
        if (!MeshFromImage(picture, options, mesh, error)) throw std::runtime_error(error);
    }
    void Mesh() {
        std::string error;
        MeshFromImage(picture, options, mesh, error);
        benchmark::DoNotOptimize(mesh.mesh.triangles.data());
    }
    void Trace() {
        std::vector<Ring> rings = TraceOutline(picture, options.threshold);
        benchmark::DoNotOptimize(rings.data());
    }
};

}  // namespace

void RegisterMeshBenchmarks() {
    for (const int side : {1024, 2048}) {
        auto* c = new MeshCase(side);  // lives for the run
        std::printf(
            "mesh-from-image %d x %d: %zu rings, %zu vertices, %zu triangles (spacing %g)\n", side,
            side, c->mesh.outline.size(), c->mesh.mesh.points.size(), c->mesh.mesh.triangles.size(),
            c->options.spacing);
        const std::string size = std::to_string(side);
        benchmark::RegisterBenchmark(("mesh-from-image/" + size).c_str(),
                                     [c](benchmark::State& state) {
                                         for (auto _ : state) c->Mesh();
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("mesh-from-image/trace/" + size).c_str(),
                                     [c](benchmark::State& state) {
                                         for (auto _ : state) c->Trace();
                                     })
            ->Unit(benchmark::kMillisecond);
        if (side == 1024) {
            Comparisons().push_back(
                {"mesh-vs-trace", [c] { c->Mesh(); }, [c] { c->Trace(); }, 0.0});
        }
    }
}

}  // namespace skm
