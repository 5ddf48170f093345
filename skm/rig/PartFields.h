#pragma once

#include <string>
#include <vector>

#include "skm/rig/JsonFields.h"
#include "skm/rig/Rig.h"
#include "skm/rig/RigFile.h"

namespace skm {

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

// Reads `images` into `rig.images`, each PNG file asked of `source`
// relative to `folder` (decoded unless `options` say not), and adds each
// file read to `inputs`. A path that is absolute or climbs out of the folder
// is refused before the source is asked; FileSource() refuses one that a
// symbolic link leads out of it.
void ReadImages(const json& images, const Where& at, Rig& rig, const std::string& folder,
                const RigFileSource& source, const RigLoadOptions& options,
                std::vector<InputFile>& inputs);

// The picture in what a source gave, decoded into `image`; false, with
// `error` in a few words, when it is none (or more than kMaxImageFileBytes).
bool DecodeSourced(const RigFileData& data, Image& image, std::string& error);

// How OpenBeneath keeps a name inside its folder: by the kernel (openat2's
// RESOLVE_BENEATH, Linux 5.6 on), or, where the kernel has no openat2, by
// resolving the name (realpath) and checking where it leads.
enum class Beneath { Kernel, Resolved };

// Opens `file`, a relative name, inside `folder` with open(2)'s `flags`;
// the file descriptor, or -1 with errno set: EXDEV when the name, through
// ".." or a symbolic link, leads out of the folder.
int OpenBeneath(const std::string& folder, const std::string& file, int flags,
                Beneath how = Beneath::Kernel);

// Reads `parts` into `rig.parts`, their vertices and triangles appended to
// the rig's; the bones and images must have been read.
void ReadParts(const json& parts, const Where& at, Rig& rig, const std::string& name,
               std::vector<std::string>& warnings);

// The rig's images and parts as the text of their arrays.
std::string ImagesToJson(const Rig& rig);
std::string PartsToJson(const Rig& rig);

}  // namespace rigjson

}  // namespace skm
