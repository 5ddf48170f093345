#include "skm/import/OpenRig.h"

#include <nlohmann/json.hpp>

#include "skm/rig/JsonFields.h"

namespace skm {

RigLoad OpenRig(const std::string& path, const DragonBonesOptions& options) {
    RigLoad result;
    std::string text;
    nlohmann::json document;
    FileId id;
    if (!rigjson::ReadTextFile(path, text, result.error, &id) ||
        !rigjson::ParseJson(text, path, document, result.error)) {
        return result;
    }
    text = {};  // the document holds it all now
    const bool exported = IsDragonBones(document);
    if (exported) {
        result = ImportDragonBones(document, path, options);
        CheckRigPoses(result, path, PosePaths::Converted);
    } else if (!options.armature.empty() || !options.atlas.empty()) {
        result.error = path + ": a rig file, not a DragonBones export, so it takes no " +
                       (options.armature.empty() ? "--atlas" : "--armature");
        return result;
    } else {
        result = rigjson::ReadRigDocument(document, path, rigjson::FolderOf(path));
        CheckRigPoses(result, path);
    }
    if (result.rig) {
        const RigInput role = exported ? RigInput::DragonBonesExport : RigInput::RigFile;
        result.inputs.insert(result.inputs.begin(), {role, path, id});
    }
    return result;
}

}  // namespace skm
