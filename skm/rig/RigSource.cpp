#include "skm/rig/RigSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

#include "skm/rig/JsonFields.h"
#include "skm/rig/PartFields.h"

namespace skm {

namespace {

using namespace rigjson;

// An image file held open for its reader, closed with the reader's last
// copy; read no further than the size it had when opened, so that a file
// that grows meanwhile is read no further.
struct OpenImage {
    int fd = -1;
    std::size_t left = 0;
    OpenImage(const OpenImage&) = delete;
    OpenImage& operator=(const OpenImage&) = delete;
    explicit OpenImage(int descriptor) : fd(descriptor) {}
    ~OpenImage() { close(fd); }
};

// Opened without blocking, so that a pipe or a device named as an image is
// refused rather than waited on.
RigFileData ImageFile(const RigFileRequest& request) {
    RigFileData data;
    const int fd = OpenBeneath(request.folder.empty() ? "." : request.folder, request.file,
                               O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno == EXDEV) {
        data.error =
            "a symbolic link leads out of the rig file's folder; an image is found inside it";
        return data;
    }
    if (fd < 0) {
        data.error = std::string("cannot open it: ") + std::strerror(errno);
        return data;
    }
    const auto file = std::make_shared<OpenImage>(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        data.error = std::string("cannot read it: ") + std::strerror(errno);
    } else if (data.id = {info.st_dev, info.st_ino}; !S_ISREG(info.st_mode)) {
        data.error = "not a regular file";
    } else if (static_cast<std::uintmax_t>(info.st_size) > kMaxImageFileBytes) {
        data.error = std::to_string(info.st_size) + " bytes, more than the limit of " +
                     std::to_string(kMaxImageFileBytes);
    } else {
        file->left = static_cast<std::size_t>(info.st_size);
        data.read = [file](unsigned char* into, std::size_t size, std::string& error) {
            std::size_t filled = 0;
            while (filled < size && file->left > 0) {
                const ssize_t n =
                    read(file->fd, into + filled, std::min(size - filled, file->left));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) error = std::string("cannot read it: ") + std::strerror(errno);
                if (n <= 0) break;  // at 0 it shrank while read: what is there is decoded
                filled += static_cast<std::size_t>(n);
                file->left -= static_cast<std::size_t>(n);
            }
            return filled;
        };
    }
    return data;
}

RigFileData TextFile(const RigFileRequest& request) {
    RigFileData data;
    std::string text;
    if (ReadText(request.path, text, data.error, &data.id))
        data.bytes.assign(text.begin(), text.end());
    return data;
}

}  // namespace

RigFileSource FileSource() {
    return [](const RigFileRequest& request) {
        return request.role == RigInput::Image ? ImageFile(request) : TextFile(request);
    };
}

namespace rigjson {

namespace {

// The reason for what a source threw, called inside its catch block: an
// exception's what(), or a few words where it has none or is none.
std::string ThrownReason() {
    try {
        throw;
    } catch (const std::exception& e) {
        if (*e.what() != '\0') return e.what();
    } catch (...) {
    }
    return "it could not be had";
}

}  // namespace

RigFileData Ask(const RigFileSource& source, const RigFileRequest& request) {
    RigFileData data;
    if (!source) {
        data.error = "nothing to read it from";
        return data;
    }
    try {
        data = source(request);
    } catch (...) {
        data = {};
        data.error = ThrownReason();
        return data;
    }
    if (data.read) {
        // The reader is the game's too: what it throws fails the read as
        // its error would, and never leaves the loader.
        data.read = [read = std::move(data.read)](unsigned char* into, std::size_t size,
                                                  std::string& error) -> std::size_t {
            try {
                return read(into, size, error);
            } catch (...) {
                error = ThrownReason();
                return 0;
            }
        };
    }
    return data;
}

bool SourcedText(RigFileData& data, std::string& text, std::string& reason) {
    if (!data.read) {
        if (data.bytes.size() > kMaxRigFileBytes) {
            reason = std::to_string(data.bytes.size()) + " bytes, more than the limit of " +
                     std::to_string(kMaxRigFileBytes) + " bytes";
            return false;
        }
        text.assign(data.bytes.begin(), data.bytes.end());
        return true;
    }
    constexpr std::size_t kPiece = 64 << 10;
    std::size_t filled = 0;
    for (;;) {
        // One byte past the limit, to see a text that passes it.
        const std::size_t want = std::min(kPiece, kMaxRigFileBytes + 1 - filled);
        text.resize(filled + want);
        const std::size_t n = std::min(
            data.read(reinterpret_cast<unsigned char*>(text.data()) + filled, want, reason), want);
        filled += n;
        if (!reason.empty()) return false;
        if (filled > kMaxRigFileBytes) {
            reason = "more than the limit of " + std::to_string(kMaxRigFileBytes) + " bytes";
            return false;
        }
        if (n < want) break;
    }
    text.resize(filled);
    return true;
}

}  // namespace rigjson

}  // namespace skm
