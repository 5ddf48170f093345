#pragma once

#include <string>
#include <string_view>

#include "skm/Export.h"

namespace skm {

// A file written whole or not at all, in as many pieces as it takes: the
// pieces go into a new file beside it, which Commit flushes to the disk and
// renames over it. Until then the file at the path is as it was. A file
// abandoned (Abandon, the destructor, a failed write, or a stop signal
// through RemoveUnfinishedFiles) leaves nothing behind.
//
// The file beside it is `.NAME.PID.tmp`, after the process writing it, held
// locked (flock) while it is written. Open first removes the files of that
// naming beside the same NAME whose process has ended and that no one holds
// locked: what a write cut short by a crash or SIGKILL left. A file of a
// process still running, or one locked, is never removed.
//
// Where the path is a symbolic link, the file it points to is replaced;
// where it is not a regular file (a pipe, /dev/stdout), it is written to
// directly. A new file gets the usual permissions (0666 less the umask); a
// file written over keeps its own.
class SKM_EXPORT CAtomicFile {
public:
    CAtomicFile() = default;
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // False, with the system's `reason`, when the file cannot be begun.
    bool Open(const std::string& path, std::string& reason);
    // Appends `bytes`; on failure the file is abandoned.
    bool Write(std::string_view bytes, std::string& reason);
    // Flushes the file to the disk and puts it in place; on failure it is
    // abandoned and the file at the path is as it was.
    bool Commit(std::string& reason);
    // Removes what was written; the file at the path is as it was.
    void Abandon();

    bool IsOpen() const { return fd_ >= 0; }
    // The file being written beside the path; empty when written directly.
    const std::string& TemporaryPath() const { return temporary_; }

private:
    int fd_ = -1;
    int slot_ = -1;  // where a stop signal finds the temporary's name
    bool direct_ = false;
    std::string target_;
    std::string temporary_;
};

// Removes every file a CAtomicFile is writing, as it is. Async-signal-safe:
// for a stop signal's handler, just before the signal ends the program.
SKM_EXPORT void RemoveUnfinishedFiles();

}  // namespace skm
