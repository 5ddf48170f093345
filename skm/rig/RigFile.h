#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skm/Export.h"
#include "skm/rig/Rig.h"
#include "skm/rig/RigSource.h"

namespace skm {

// The rig file: JSON, documented in docs/rig-format.md, with a JSON Schema in
// docs/rig.schema.json.

// The limits a rig file must keep to, named in the messages of those that do
// not.
inline constexpr std::size_t kMaxRigFileBytes = 64u << 20;
inline constexpr std::size_t kMaxBones = 10'000;
inline constexpr std::size_t kMaxVertices = 500'000;
inline constexpr std::size_t kMaxTriangles = 1'000'000;
inline constexpr int kMaxInfluences = 4;
inline constexpr std::size_t kMaxBoneNameLength = 100;
inline constexpr std::size_t kMaxClips = 1'000;
inline constexpr double kMaxClipSeconds = 86'400.0;
// As many passes as a DragonBones export may ask for.
inline constexpr std::int64_t kMaxPlays = std::int64_t{1} << 30;
// The frame rates a clip may carry for an editor's snapping.
inline constexpr double kMaxFrameRate = 1'000.0;

struct InputFile {
    RigInput role = RigInput::RigFile;
    std::string path;
    FileId id;
};

// What loading gave: a rig, or one line that says what is wrong and where
// ("rig.json:3:7: ..." for malformed JSON, "rig.json: bones[3].parent: ..."
// for a wrong value); and warnings about what is loaded but looks amiss
// (weights that do not sum to 1), one line each, in the same form. With a
// rig, every file read for it: the rig file or export first (none for one
// loaded from memory), then any atlas, then the images.
struct RigLoad {
    std::optional<Rig> rig;
    std::string error;
    std::vector<std::string> warnings;
    std::vector<InputFile> inputs;
};

// Parses and checks rig text; `name` starts every message, and the images
// it names are read from `folder`.
SKM_EXPORT RigLoad ParseRig(std::string_view text, const std::string& name,
                            const std::string& folder = ".");

// What a load does beyond reading the rig.
struct RigLoadOptions {
    // Whether the images are read and decoded into pixels. Set false (a
    // game that makes its own textures), every RigImage keeps its name, file
    // and path but has no pixels, no picture is asked of the source or read,
    // and none is among the load's inputs; the rest of the rig (bones,
    // vertices, parts and their texture coordinates, clips) is what a decoded
    // load gives, bit for bit. The size is the image's where the format says
    // it (a DragonBones atlas's "width" and "height", each 1 to
    // kMaxImageSide) and 0 by 0, unknown, otherwise: a rig file says none.
    // A part's region or a sub-texture is then checked against that size
    // where it is known, and against kMaxImageSide a side where it is not.
    bool decodeImages = true;
};

// Reads and parses the file at `path`, and the images it names from its
// folder, and checks its poses (CheckRigPoses). Never throws for a bad file.
// LoadRigText of the file's text under its path, with FileSource(), and the
// file first among the inputs.
SKM_EXPORT RigLoad LoadRigFile(const std::string& path, const RigLoadOptions& options = {});

// A rig file in memory: `text` parsed and checked as LoadRigFile does a
// file's, `name` starting every message, and the images it names asked of
// `source` relative to `name`'s folder (a bare name's is "."), each after
// UnsafeImagePath has passed it. A source's failure is the load's error,
// "NAME: images[0].file: FILE: reason", as a missing file is. The inputs are
// the images read, with the ids the source gave; the text is none of them.
SKM_EXPORT RigLoad LoadRigText(std::string_view text, const std::string& name,
                               const RigFileSource& source, const RigLoadOptions& options = {});

// A rig to be shown must pose to finite positions: numbers that are each a
// float can still multiply past one (a scale of 3e38 under another, a
// curve's handle of 1e38), and nothing at an infinity can be drawn or
// framed. The rest pose and the poses its clips are framed at (RigBounds)
// are posed; one that is not finite turns the load into an error at the
// bone's path (the rest pose) or the clip's, and one that reaches far past
// where a float keeps a fraction of a unit adds a warning. ParseRig leaves
// this to its callers, so that any rig's numbers can be read and written.
// A rig converted from another format is told of by its bones' and clips'
// names, its own paths being none of the file's.
enum class PosePaths { RigFile, Converted };
SKM_EXPORT void CheckRigPoses(RigLoad& load, const std::string& name,
                              PosePaths paths = PosePaths::RigFile);

// The rig as rig-file text. Every number is written so that it reads back
// as the same float, bit for bit.
SKM_EXPORT std::string RigToJson(const Rig& rig);

// Writes RigToJson to `path`, whole or not at all: on any failure the file
// there is left as it was. A rig whose text would pass kMaxRigFileBytes is
// refused, since it could not be read back. On failure false, and `error`
// says why.
SKM_EXPORT bool WriteRigFile(const Rig& rig, const std::string& path, std::string& error);

// What WriteRigFile does with the rig's text once it has it.
SKM_EXPORT bool WriteRigText(std::string_view text, const std::string& path, std::string& error);

// Why `file` cannot name an image of a rig file (absolute, or leaving the
// rig file's folder), or empty when it can. A name that passes may still
// lead out through a symbolic link: the image is opened only where it
// resolves inside the folder.
SKM_EXPORT std::string UnsafeImagePath(const std::string& file);

// Why `name` cannot name a bone, clip, constraint or part ("a name is 1 to
// 100 characters, found 0"), or empty when it can; the name is UTF-8.
SKM_EXPORT std::string BadName(const std::string& name);

// A name as the messages and the panel show it: as JSON spells it inside its
// quotes, so that a control character in it cannot break a line.
SKM_EXPORT std::string ShownName(const std::string& text);

}  // namespace skm
