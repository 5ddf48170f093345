#pragma once

#include <string>

#include "skm/import/DragonBones.h"
#include "skm/rig/RigFile.h"

namespace skm {

// The file `path` as a rig, whichever format it is in: a rig file, or a
// DragonBones export (told apart by what the JSON holds, not by the name),
// read and parsed once. A DragonBones option given for a rig file is an
// error, since it would be ignored.
RigLoad OpenRig(const std::string& path, const DragonBonesOptions& options = {});

}  // namespace skm
