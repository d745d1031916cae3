#include "localmedia/HeldFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orbelle::localmedia {

std::optional<HeldFile> HeldFile::open(const std::string& path) {
    int fd;
    do {
        // Non-blocking: a FIFO named like a clip cannot hold the worker.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return HeldFile(fd, FileStamp::of(status));
}

HeldFile::HeldFile(HeldFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), stamp_(other.stamp_) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        stamp_ = other.stamp_;
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool HeldFile::unchangedAt(const std::string& path) const {
    if (FileStamp::of(path) != stamp_)
        return false;
    // Released, the descriptor is someone else's; the path still names the
    // same file, and that file is as it was.
    struct stat held {};
    return fd_ < 0 || (::fstat(fd_, &held) == 0 && FileStamp::of(held) == stamp_);
}

int HeldFile::release() { return std::exchange(fd_, -1); }

int HeldFile::duplicate() const { return fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0); }

std::optional<FileStamp> HeldFile::now() const {
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0)
        return std::nullopt;
    return FileStamp::of(status);
}

} // namespace orbelle::localmedia
