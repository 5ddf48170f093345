// Loading a rig of 100 000 vertices against nlohmann-json's own parse of the
// same text: what checking and converting every field adds to parsing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/Benchmarks.h"
#include "skm/rig/RigFile.h"

namespace skm {

namespace {

constexpr int kVertices = 100'000;
constexpr int kBones = 100;

}  // namespace

// A chain of bones and a strip along it, each vertex blended over two
// neighbouring bones: the shape of a real rig, at size.
Rig BigRig() {
    Rig rig;
    for (int b = 0; b < kBones; ++b) {
        rig.bones.push_back({b - 1, b == 0 ? -7.0f : 0.14f, 0.0f, 0.0f});
        rig.boneNames.push_back("bone-" + std::to_string(b));
    }
    for (int i = 0; i < kVertices; ++i) {
        MeshVertex v{};
        v.x = -7.0f + 14.0f * static_cast<float>(i / 2) / (kVertices / 2);
        v.y = i % 2 == 0 ? 0.5f : -0.5f;
        const int bone = (i / 2) * kBones / (kVertices / 2);
        v.boneIndex[0] = bone;
        v.boneIndex[1] = bone + 1 < kBones ? bone + 1 : bone;
        v.weight[0] = 0.75f;
        v.weight[1] = 0.25f;
        v.influenceCount = 2;
        rig.vertices.push_back(v);
    }
    for (int i = 0; i + 3 < kVertices; i += 2) {
        rig.triangles.push_back({{i, i + 1, i + 2}});
        rig.triangles.push_back({{i + 1, i + 3, i + 2}});
    }
    return rig;
}

namespace {

std::string BigRigText() { return RigToJson(BigRig()); }

const std::string& Text() {
    static const std::string text = BigRigText();
    return text;
}

void LoadRig(benchmark::State& state) {
    for (auto _ : state) {
        RigLoad load = ParseRig(Text(), "big.json");
        if (!load.rig) state.SkipWithError(load.error.c_str());
        benchmark::DoNotOptimize(load);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

void ParseOnly(benchmark::State& state) {
    for (auto _ : state) {
        nlohmann::json document = nlohmann::json::parse(Text());
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

// The built-in rig as a file, loaded as the program loads a rig file: what
// a small rig costs, the reading of the file included.
const std::string& BuiltInFile() {
    static const std::string path = [] {
        const std::string name =
            "/tmp/skinned-mesh-bench-builtin-" + std::to_string(getpid()) + ".json";
        std::string error;
        if (!WriteRigFile(BuiltInRig(), name, error)) std::fprintf(stderr, "%s\n", error.c_str());
        return name;
    }();
    return path;
}

// The reference reads the file as the loader does (one read of the size
// fstat gives), then parses it: every step the loader must take, without
// the checking and building.
nlohmann::json ReadAndParse(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0) {
        text.resize(static_cast<std::size_t>(info.st_size) + 1);
        const ssize_t n = read(fd, text.data(), text.size());
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    if (fd >= 0) close(fd);
    return nlohmann::json::parse(text);
}

}  // namespace

void RegisterRigLoadBenchmarks() {
    benchmark::RegisterBenchmark("rig/load-file/builtin", [](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(LoadRigFile(BuiltInFile()));
    });
    benchmark::RegisterBenchmark("rig/parse-file/builtin", [](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(ReadAndParse(BuiltInFile()));
    });
    Comparisons().push_back({"rig-load-vs-parse@builtin",
                             [] { benchmark::DoNotOptimize(LoadRigFile(BuiltInFile())); },
                             [] { benchmark::DoNotOptimize(ReadAndParse(BuiltInFile())); }, 1.5});
    std::printf("rig/load and rig/parse: %d vertices, %d bones, %zu bytes of JSON\n", kVertices,
                kBones, Text().size());
    benchmark::RegisterBenchmark("rig/load", LoadRig)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("rig/parse", ParseOnly)->Unit(benchmark::kMillisecond);
    // Checking every field and building the rig, against parsing alone.
    Comparisons().push_back({"rig-load-vs-parse",
                             [] {
                                 RigLoad load = ParseRig(Text(), "big.json");
                                 benchmark::DoNotOptimize(load);
                             },
                             [] {
                                 nlohmann::json document = nlohmann::json::parse(Text());
                                 benchmark::DoNotOptimize(document);
                             },
                             1.5});
}

}  // namespace skm
