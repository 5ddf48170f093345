#pragma once

#include <string>
#include <string_view>

#include "skm/Export.h"
#include "skm/import/DragonBones.h"
#include "skm/rig/RigFile.h"

namespace skm {

// The file `path` as a rig, whichever format it is in: a rig file, or a
// DragonBones export (told apart by what the JSON holds, not by the name),
// read and parsed once. A DragonBones option given for a rig file is an
// error, since it would be ignored.
SKM_EXPORT RigLoad OpenRig(const std::string& path, const DragonBonesOptions& options = {},
                           const RigLoadOptions& load = {});

// OpenRig of a file in memory: `text`, either format, `name` starting every
// message (and giving the folder its files are asked from, and an export's
// atlas, NAME_tex.json for NAME_ske.json), the files it names asked of
// `source` as LoadRigText and ImportDragonBones ask them. OpenRig is this
// with the file's text and FileSource(), the file then first among the
// inputs.
SKM_EXPORT RigLoad OpenRigText(std::string_view text, const std::string& name,
                               const RigFileSource& source, const DragonBonesOptions& options = {},
                               const RigLoadOptions& load = {});

}  // namespace skm
