/*
 * Parses the file once and picks the reader by what the JSON holds, so a DragonBones export and a
 * rig file open through the same call.
 */
#include "import/OpenRig.h"

#include <nlohmann/json.hpp>

#include "rig/JsonFields.h"

RigLoad OpenRig(const std::string& path, const DragonBonesOptions& options) {
    RigLoad result;
    std::string text;
    nlohmann::json document;
    if (!rigjson::ReadTextFile(path, text, result.error) ||
        !rigjson::ParseJson(text, path, document, result.error)) {
        return result;
    }
    text = {};  // the document holds it all now
    if (IsDragonBones(document)) return ImportDragonBones(document, path, options);
    // Refused, not ignored; with both options set the message names --armature.
    if (!options.armature.empty() || !options.atlas.empty()) {
        result.error = path + ": a rig file, not a DragonBones export, so it takes no " +
                       (options.armature.empty() ? "--atlas" : "--armature");
        return result;
    }
    return rigjson::ReadRigDocument(document, path, rigjson::FolderOf(path));
}
