#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "skm/rig/Rig.h"

namespace skm {

// The two forms of a glTF 2.0 file: binary (.glb, the JSON and one buffer
// in one file), or JSON (.gltf) with its buffer and images inside it as
// data URIs, so that either is one file.
enum class GltfForm { Binary, Json };

// The form a file's name asks for, by its extension; none for another.
std::optional<GltfForm> GltfFormOf(const std::string& file);

// The default of --gltf-tolerance: the largest distance a resampled curve
// may move a vertex from where the rig puts it, as a fraction of the rig's
// size (the diagonal of its framing).
inline constexpr double kDefaultGltfTolerance = 1e-4;

// The most bones an export holds: JOINTS_0 is written as 16-bit numbers.
inline constexpr std::size_t kMostGltfBones = 65536;

struct GltfSettings {
    GltfForm form = GltfForm::Binary;
    double tolerance = kDefaultGltfTolerance;  // a fraction of the rig's size
};

// What an export made: the file's bytes, and what it cost of the rig.
struct GltfExport {
    std::string bytes;
    double size = 0.0;          // the rig's size, world units
    double tolerance = 0.0;     // world units: settings.tolerance x size
    double worstError = 0.0;    // world units: the most a resampled curve moves a vertex
    std::size_t resampled = 0;  // channels resampled (Bezier curves glTF cannot hold)
    std::size_t animations = 0;
    // What glTF could not hold, one line each (skews, inherit modes,
    // constraints, image swaps), said once per kind and clip.
    std::vector<std::string> lost;
};

// The rig as glTF 2.0: a node per bone, one skin, a mesh per part in draw
// order (and one for the rig's own vertices), its images as PNG, its clips
// as animations (docs/gltf-export.md). False, with one line in `error`,
// where the rig cannot be written (no bones, a non-finite value).
bool MakeGltf(const Rig& rig, const GltfSettings& settings, GltfExport& out, std::string& error);

// MakeGltf, then its bytes to `file`, whole or not at all. `error` is then
// "FILE: reason".
bool WriteGltf(const Rig& rig, const std::string& file, const GltfSettings& settings,
               GltfExport& out, std::string& error);

}  // namespace skm
