#include "io/AtomicWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

std::string Reason(int error) { return std::strerror(error); }

// Every byte, through short writes and interruptions.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file of our own beside `target`, created afresh (O_EXCL) so that no
// other file can be written through it; -1 with errno set if none can be.
int CreateBeside(const std::string& target, std::string& created) {
    std::random_device seed;
    std::mt19937_64 draw(seed());
    const std::string stem = FolderOf(target) + "/." + NameOf(target) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = stem + std::to_string(draw() % 1'000'000'000'000ULL) + ".tmp";
        const int fd = open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteDirectly(const std::string& path, std::string_view bytes, std::string& reason) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        reason = Reason(errno);
        return false;
    }
    const bool written = WriteAll(fd, bytes);
    const int writeError = errno;
    if (close(fd) != 0 && written) {
        reason = Reason(errno);
        return false;
    }
    if (!written) reason = Reason(writeError);
    return written;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& reason) {
    std::string target = path;
    struct stat existing {};
    const bool exists = stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        if (S_ISDIR(existing.st_mode)) {
            reason = Reason(EISDIR);
            return false;
        }
        return WriteDirectly(path, bytes, reason);
    }
    if (exists) {
        // Through a symbolic link to the file itself, so the link stays.
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr) target = resolved;
    }

    std::string temporary;
    const int fd = CreateBeside(target, temporary);
    if (fd < 0) {
        reason = Reason(errno);
        return false;
    }
    int error = 0;
    if (exists && fchmod(fd, existing.st_mode & 07777) != 0) error = errno;
    if (error == 0 && !WriteAll(fd, bytes)) error = errno;
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        reason = Reason(error);
        return false;
    }
    // The rename itself reaches the disk with the folder's entry; a folder
    // that cannot be synced (some file systems) still has the file.
    const int folder = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

void LetOversizeWritesFail() { std::signal(SIGXFSZ, SIG_IGN); }
