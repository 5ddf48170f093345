#pragma once

#include <string>

#include "skm/rig/JsonFields.h"
#include "skm/rig/Rig.h"

namespace skm {

// A rig file's "animations": read into the rig's clips, checked value by
// value, and written back so that they read back bit for bit. Internal to
// the rig/ folder.
namespace rigjson {

inline constexpr std::size_t kMaxClips = 1'000;
inline constexpr double kMaxClipSeconds = 86'400.0;
// As many passes as a DragonBones export may ask for.
inline constexpr std::int64_t kMaxPlays = std::int64_t{1} << 30;

// Reads `animations` into `rig.clips`; the bones must have been read. A
// clip's timelines come out ordered by bone, then by channel, whatever the
// file's order. Throws a Fault that names the value.
void ReadClips(const json& animations, const Where& at, Rig& rig);

// The rig's clips as the text of an "animations" array: a clip a block, a
// bone a line.
std::string ClipsToJson(const Rig& rig);

}  // namespace rigjson

}  // namespace skm
