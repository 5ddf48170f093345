// The glTF export of the bench's 100 000-vertex rig against --write-rig's
// writing of the same rig, each into a file as the program writes it; and
// the squid's export, the program's own rig with clips and pictures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/Benchmarks.h"
#include "skm/rig/RigFile.h"
#include "viewer/gltf/GltfExport.h"

namespace skm {

namespace {

const Rig& Big() {
    static const Rig rig = BigRig();
    return rig;
}

const Rig& Squid() {
    static const Rig rig = [] {
        RigLoad load = LoadRigFile(std::string(SKM_SOURCE_DIR) + "/rigs/squid.json");
        if (!load.rig) {
            std::fprintf(stderr, "%s\n", load.error.c_str());
            return BuiltInRig();
        }
        return *load.rig;
    }();
    return rig;
}

std::string Scratch(const char* name) {
    return "/tmp/skinned-mesh-bench-" + std::to_string(getpid()) + "-" + name;
}

void Export(const Rig& rig, const std::string& file) {
    GltfExport out;
    std::string error;
    if (!WriteGltf(rig, file, {}, out, error)) std::fprintf(stderr, "%s\n", error.c_str());
    benchmark::DoNotOptimize(out);
}

void WriteRig(const Rig& rig, const std::string& file) {
    std::string error;
    if (!WriteRigFile(rig, file, error)) std::fprintf(stderr, "%s\n", error.c_str());
}

const std::string glb = Scratch("export.glb");
const std::string json = Scratch("rig.json");
const std::string squid = Scratch("squid.glb");

void RemoveScratch() {
    for (const std::string* file : {&glb, &json, &squid}) std::remove(file->c_str());
}

}  // namespace

void RegisterGltfBenchmarks() {
    std::atexit(RemoveScratch);
    benchmark::RegisterBenchmark("gltf/export/100000", [](benchmark::State& state) {
        for (auto _ : state) Export(Big(), glb);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("gltf/write-rig/100000", [](benchmark::State& state) {
        for (auto _ : state) WriteRig(Big(), json);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("gltf/export/squid", [](benchmark::State& state) {
        for (auto _ : state) Export(Squid(), squid);
    })->Unit(benchmark::kMillisecond);
    // For information: what the export costs beside the rig's own format.
    Comparisons().push_back(
        {"export-vs-write-rig", [] { Export(Big(), glb); }, [] { WriteRig(Big(), json); }, 0.0});
}

}  // namespace skm
