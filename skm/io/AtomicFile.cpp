#include "skm/io/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace skm {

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

// --- The names a stop signal removes ------------------------------------------
// A slot is free, being filled, armed (its name is a file being written),
// or taken by the handler. The handler claims an armed slot before reading
// its name, so the name is never read while it is rewritten.
enum SlotState : int { kFree, kFilling, kArmed, kRemoving, kRemoved };
struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free,
              "the handler may only touch lock-free atomics");
// More files written at once than this are not removed by a signal; a later
// write to the same name removes them instead.
std::array<Slot, 16> g_slots;

int Arm(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (std::size_t i = 0; i < g_slots.size(); ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
        g_slots[i].state.store(kArmed, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void Disarm(int slot) {
    if (slot < 0) return;
    Slot& s = g_slots[static_cast<std::size_t>(slot)];
    int expected = kArmed;
    if (s.state.compare_exchange_strong(expected, kFree)) return;
    // Removed by RemoveUnfinishedFiles already; one still removing it is in
    // a handler about to end the program.
    if (expected == kRemoved) s.state.store(kFree);
}

// --- Temporaries left behind -------------------------------------------------
// The process that wrote `.NAME.<pid>.tmp` or `.NAME.<pid>-<n>.tmp`, or 0
// for a name of any other form.
pid_t WriterOf(const std::string& entry, const std::string& stem) {
    constexpr long kMostPid = 1L << 22;  // Linux's PID_MAX_LIMIT
    if (entry.size() <= stem.size() + 4 || entry.compare(0, stem.size(), stem) != 0 ||
        entry.compare(entry.size() - 4, 4, ".tmp") != 0) {
        return 0;
    }
    const std::string middle = entry.substr(stem.size(), entry.size() - stem.size() - 4);
    const std::size_t dash = middle.find('-');
    const std::string pid = middle.substr(0, dash);
    const std::string count = dash == std::string::npos ? "1" : middle.substr(dash + 1);
    const auto digits = [](const std::string& s) {
        return !s.empty() && s.size() <= 7 &&
               s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(pid) || !digits(count)) return 0;
    const long value = std::strtol(pid.c_str(), nullptr, 10);
    return value > 0 && value <= kMostPid ? static_cast<pid_t>(value) : 0;
}

bool ProcessEnded(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Removes `path` if it is a regular file that no one holds locked, and still
// the file that was locked when it is removed.
void RemoveIfUnheld(const std::string& path, bool lockRequired) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened {};
    struct stat named {};
    bool unheld = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    if (unheld && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // No locks on this file system: the process's end is all there is.
        unheld = !lockRequired && (errno == ENOLCK || errno == EINVAL || errno == ENOTSUP);
    }
    if (unheld && lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
        unlink(path.c_str());
    }
    close(fd);
}

void RemoveStaleTemporaries(const std::string& target) {
    const std::string folder = FolderOf(target);
    // Appended to, not prepended to a temporary, which GCC 12 at -O3 takes
    // for an overlapping copy (-Wrestrict).
    std::string stem = ".";
    stem += NameOf(target);
    stem += '.';
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(dir)) {
        const pid_t writer = WriterOf(entry->d_name, stem);
        if (writer == 0) continue;
        // One of this process's own is left by an earlier process of the
        // same number, unless it is held: a write of ours holds its lock.
        if (writer != self && !ProcessEnded(writer)) continue;
        RemoveIfUnheld(folder + "/" + entry->d_name, writer == self);
    }
    closedir(dir);
}

// A file of our own beside `target`, created afresh (O_EXCL) so that no
// other file can be written through it, and locked; -1 with errno set if
// none can be. Its name is in `slot` for a stop signal before it is made, so
// that no moment is left when a signal would leave it behind (a name of
// this process's, so that what the signal may find there is its own).
int CreateBeside(const std::string& target, std::string& created, int& slot) {
    const std::string stem =
        FolderOf(target) + "/." + NameOf(target) + "." + std::to_string(getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = stem;
        if (attempt > 0) {
            created += '-';
            created += std::to_string(attempt);
        }
        created += ".tmp";
        slot = Arm(created);
        const int fd = open(created.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            Disarm(slot);
            slot = -1;
            if (error == EEXIST) continue;
            errno = error;
            return -1;
        }
        // Locked, and still under its name once locked: a remover of stale
        // files that came between the two has taken it away.
        struct stat opened {};
        struct stat named {};
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0 || errno == ENOLCK ||
                            errno == EINVAL || errno == ENOTSUP;
        if (locked && fstat(fd, &opened) == 0 && lstat(created.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            return fd;
        }
        close(fd);
        Disarm(slot);
        slot = -1;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

CAtomicFile::~CAtomicFile() { Abandon(); }

bool CAtomicFile::Open(const std::string& path, std::string& reason) {
    Abandon();
    target_ = path;
    struct stat existing {};
    const bool exists = stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        if (S_ISDIR(existing.st_mode)) {
            reason = Reason(EISDIR);
            return false;
        }
        fd_ = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) {
            reason = Reason(errno);
            return false;
        }
        direct_ = true;
        return true;
    }
    if (exists) {
        // Through a symbolic link to the file itself, so the link stays.
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr) target_ = resolved;
    }
    RemoveStaleTemporaries(target_);
    fd_ = CreateBeside(target_, temporary_, slot_);
    if (fd_ < 0) {
        reason = Reason(errno);
        temporary_.clear();
        return false;
    }
    if (exists && fchmod(fd_, existing.st_mode & 07777) != 0) {
        reason = Reason(errno);
        Abandon();
        return false;
    }
    return true;
}

bool CAtomicFile::Write(std::string_view bytes, std::string& reason) {
    if (fd_ < 0) {
        reason = Reason(EBADF);
        return false;
    }
    if (!WriteAll(fd_, bytes)) {
        reason = Reason(errno);
        Abandon();
        return false;
    }
    return true;
}

bool CAtomicFile::Commit(std::string& reason) {
    if (fd_ < 0) {
        reason = Reason(EBADF);
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (direct_) {
        direct_ = false;
        if (close(fd) != 0) {
            reason = Reason(errno);
            return false;
        }
        return true;
    }
    int error = 0;
    if (fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) unlink(temporary_.c_str());
    Disarm(slot_);
    slot_ = -1;
    temporary_.clear();
    if (error != 0) {
        reason = Reason(error);
        return false;
    }
    // The rename itself reaches the disk with the folder's entry; a folder
    // that cannot be synced (some file systems) still has the file.
    const int folder = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

void CAtomicFile::Abandon() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    if (!direct_) unlink(temporary_.c_str());
    direct_ = false;
    Disarm(slot_);
    slot_ = -1;
    temporary_.clear();
}

void RemoveUnfinishedFiles() {
    for (Slot& slot : g_slots) {
        int expected = kArmed;
        if (!slot.state.compare_exchange_strong(expected, kRemoving)) continue;
        unlink(slot.path);
        slot.state.store(kRemoved);
    }
}

}  // namespace skm
