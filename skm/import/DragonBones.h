#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "skm/Export.h"
#include "skm/rig/RigFile.h"

namespace skm {

// DragonBones exports (NAME_ske.json, with the atlas NAME_tex.json and its
// picture) read as rigs: the format and every rule of the conversion are in
// docs/dragonbones-import.md.

// What opening a DragonBones export takes beyond its file.
struct DragonBonesOptions {
    std::string armature;  // the armature to import; the file's first when empty
    std::string atlas;     // the atlas file; NAME_tex.json beside NAME_ske.json when empty
};

// The export versions read, as the "version" field spells them.
inline constexpr const char* kDragonBonesVersions = "5.0 to 5.5";

// Whether a parsed file is a DragonBones export rather than a rig file: an
// object with an "armature" member, which no rig file has.
SKM_EXPORT bool IsDragonBones(const nlohmann::json& document);

// The chosen armature of the export `document`, read from `path`, as a rig;
// or one line, "PATH: JSON.path: what is wrong" (the atlas's own path for
// a fault in the atlas). What is left out (a skew, a second skin, a
// bounding box) is said in a warning each.
//
// The atlas (NAME_tex.json beside a `path` of NAME_ske.json, or the
// options' atlas) and its picture (its imagePath, inside the atlas's
// folder) are asked of `source`, the files themselves by default; `path`
// need name no file then, only the export in messages. A source's failure
// for the atlas is "ATLAS: reason", for the picture "ATLAS: imagePath: FILE:
// reason". With `load.decodeImages` false the picture is not asked for: the
// rig's image has the size the atlas states (its "width" and "height") and
// no pixels.
SKM_EXPORT RigLoad ImportDragonBones(const nlohmann::json& document, const std::string& path,
                                     const DragonBonesOptions& options,
                                     const RigFileSource& source = FileSource(),
                                     const RigLoadOptions& load = {});

}  // namespace skm
