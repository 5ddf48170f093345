#pragma once

#include <string>
#include <vector>

#include "rig/JsonFields.h"
#include "rig/Rig.h"

// A rig file's "images" and "parts": the pictures, read from PNG files
// beside the rig file, and the textured pieces of the mesh that show them in
// draw order. Internal to the rig/ folder.
namespace rigjson {

inline constexpr std::size_t kMaxImages = 256;
inline constexpr std::size_t kMaxParts = 10'000;
// All the images' pixels together: 256 MiB of them.
inline constexpr std::size_t kMaxImagePixels = std::size_t{1} << 26;
inline constexpr std::size_t kMaxImageFileBytes = std::size_t{64} << 20;

// A colour as a rig file writes it, "#RRGGBB" or "#RRGGBBAA", as ARGB; and
// back, the shorter form where it is opaque.
std::uint32_t ReadTint(const json& value, const Where& at);
std::string TintText(std::uint32_t argb);

// Reads `images` into `rig.images`, each PNG file found relative to
// `folder`. A path that is absolute or climbs out of the folder is refused.
void ReadImages(const json& images, const Where& at, Rig& rig, const std::string& folder);

// Reads `parts` into `rig.parts`, their vertices and triangles appended to
// the rig's; the bones and images must have been read.
void ReadParts(const json& parts, const Where& at, Rig& rig, const std::string& name,
               std::vector<std::string>& warnings);

// The rig's images and parts as the text of their arrays.
std::string ImagesToJson(const Rig& rig);
std::string PartsToJson(const Rig& rig);

}  // namespace rigjson
