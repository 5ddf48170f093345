#pragma once

#include <string>

#include "skm/rig/JsonFields.h"
#include "skm/rig/Rig.h"

namespace skm {

// A rig file's "animations": read into the rig's clips, checked value by
// value, and written back so that they read back bit for bit. Internal to
// the rig/ folder.
namespace rigjson {

// Reads `animations` into `rig.clips`; the bones must have been read. A
// clip's timelines come out ordered by bone, then by channel, whatever the
// file's order. Throws a Fault that names the value.
void ReadClips(const json& animations, const Where& at, Rig& rig);

// The rig's clips as the text of an "animations" array: a clip a block, a
// bone a line.
std::string ClipsToJson(const Rig& rig);

}  // namespace rigjson

}  // namespace skm
