/*
 * Writes a whole buffer through one CAtomicFile, stopping at the first failed step.
 */
#include "skm/io/AtomicWrite.h"

#include <csignal>

#include "skm/io/AtomicFile.h"

namespace skm {

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& reason) {
    CAtomicFile file;
    return file.Open(path, reason) && file.Write(bytes, reason) && file.Commit(reason);
}

// Holds for the whole process, not one write.
void LetOversizeWritesFail() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace skm
