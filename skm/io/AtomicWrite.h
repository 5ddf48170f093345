#pragma once

#include <string>
#include <string_view>

namespace skm {

// Writes `bytes` to `path` whole or not at all: into a new file beside it,
// flushed to the disk, then renamed over it. On failure the file at `path`
// is as it was, nothing else is left behind, and `reason` is the system's
// ("No space left on device"). A new file gets the usual permissions (0666
// less the umask); a file written over keeps its own. Where `path` is a
// symbolic link, the file it points to is replaced; where it is not a
// regular file (a pipe, /dev/stdout), it is written to directly.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& reason);

// A write past the file-size limit (`ulimit -f`) fails with EFBIG and a
// message, instead of the signal ending the program with a cut-off file.
void LetOversizeWritesFail();

}  // namespace skm
