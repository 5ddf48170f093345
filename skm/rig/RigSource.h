#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "skm/Export.h"

namespace skm {

// Where the files a rig names come from: the folder beside it, or a game's
// own pack or archive. A loader asks its source for each file by name; the
// file loaders are the memory loaders given FileSource().

// A file as the system knows it, whatever name or link leads to it.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// A file that loading read, and what it was to the rig: so that nothing is
// written over it.
enum class RigInput { RigFile, DragonBonesExport, Atlas, Image };

// A file a loader asks for.
//
// An image (role Image) is named by `file`, as the rig spells it, relative
// to `folder`: the folder of the name the rig was loaded under ("." for a
// bare name), or of a DragonBones atlas for its picture. Before a source is
// asked, `file` has passed UnsafeImagePath: it is neither absolute nor
// climbs out of `folder`. `path` is the two joined ("art/four.png" from
// ".", "heroes/art/four.png" from "heroes"), as messages, RigImage::path and
// the load's inputs name it.
//
// A DragonBones atlas (role Atlas) is named by `path`, as the export's name
// (NAME_tex.json beside NAME_ske.json) or DragonBonesOptions::atlas gives
// it; `folder` and `file` are that path's folder and last name.
struct RigFileRequest {
    RigInput role = RigInput::Image;
    std::string path;
    std::string folder;
    std::string file;
};

// Reads a file's bytes as they are needed: fills up to `size` bytes at
// `into` and says how many, fewer only at the end of the file; on a failure
// it sets `error` (a few words, as RigFileData::error) and returns what it
// has.
using RigFileReader =
    std::function<std::size_t(unsigned char* into, std::size_t size, std::string& error)>;

// What a source gives for a file: its bytes, or why it cannot.
struct RigFileData {
    // Why the file cannot be had, in a few words ("cannot open it: No such
    // file or directory", "not in the pack"): it ends up in the load's one
    // line, "RIG: images[0].file: NAME: reason". Empty when it can be had.
    std::string error;
    // The whole file.
    std::vector<unsigned char> bytes;
    // Or, where set, this instead of `bytes`, read no further than the
    // loader needs: a picture up to its end (PngDecode.h), an atlas whole.
    RigFileReader read;
    // Which file it is, where it is one; {} otherwise.
    FileId id;
};

// Asked once for each file a load needs, in the order the rig names them
// (an export's atlas before its picture), and for nothing after one it
// cannot give. Whatever is thrown out of it, or out of the `read` it gives,
// is taken as that failure: an exception's what() the reason, "it could not
// be had" for one without a what() or anything else thrown.
using RigFileSource = std::function<RigFileData(const RigFileRequest& request)>;

// The source that reads the files themselves. An image is opened only
// inside its folder (OpenBeneath: a symbolic link leading out is refused),
// without waiting on a pipe, must be a regular file of at most 64 MiB, and
// is read only as far as its picture goes; an atlas is read whole from its
// path, up to kMaxRigFileBytes.
SKM_EXPORT RigFileSource FileSource();

}  // namespace skm
