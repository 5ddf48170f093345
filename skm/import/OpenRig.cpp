/*
 * Turns JSON, from a path or from memory, into a rig, choosing the reader by the document's
 * contents. Both entry points parse first and then share OpenDocument, which also runs the pose
 * check on what was read. When reading or parsing fails, the result carries only the error and no
 * conversion is tried.
 */
#include "skm/import/OpenRig.h"

#include <nlohmann/json.hpp>

#include "skm/rig/JsonFields.h"

namespace skm {

namespace {

// A parsed file as a rig, whichever format it is in.
RigLoad OpenDocument(const nlohmann::json& document, const std::string& name,
                     const RigFileSource& source, const DragonBonesOptions& options,
                     const RigLoadOptions& load) {
    RigLoad result;
    if (IsDragonBones(document)) {
        result = ImportDragonBones(document, name, options, source, load);
        CheckRigPoses(result, name, PosePaths::Converted);
    } else if (!options.armature.empty() || !options.atlas.empty()) {
        // The armature is tested first, so with both options set the message names --armature.
        result.error = name + ": a rig file, not a DragonBones export, so it takes no " +
                       (options.armature.empty() ? "--atlas" : "--armature");
    } else {
        result = rigjson::ReadRigDocument(document, name, rigjson::FolderOf(name), source, load);
        CheckRigPoses(result, name);
    }
    return result;
}

}  // namespace

RigLoad OpenRig(const std::string& path, const DragonBonesOptions& options,
                const RigLoadOptions& load) {
    RigLoad result;
    std::string text;
    nlohmann::json document;
    FileId id;
    if (!rigjson::ReadTextFile(path, text, result.error, &id) ||
        !rigjson::ParseJson(text, path, document, result.error)) {
        return result;
    }
    text = {};  // the document holds it all now
    result = OpenDocument(document, path, FileSource(), options, load);
    // The assignment above replaced the whole result, so the file's own entry can only be added
    // now. It goes in front of the inputs the conversion recorded, with the id ReadTextFile was
    // given to fill.
    if (result.rig) {
        const RigInput role =
            IsDragonBones(document) ? RigInput::DragonBonesExport : RigInput::RigFile;
        result.inputs.insert(result.inputs.begin(), {role, path, id});
    }
    return result;
}

RigLoad OpenRigText(std::string_view text, const std::string& name, const RigFileSource& source,
                    const DragonBonesOptions& options, const RigLoadOptions& load) {
    RigLoad result;
    nlohmann::json document;
    if (!rigjson::ParseJson(text, name, document, result.error)) return result;
    return OpenDocument(document, name, source, options, load);
}

}  // namespace skm
