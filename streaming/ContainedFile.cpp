/*
 * Opens a regular file below a root by walking the path segments with openat, each step from the
 * descriptor opened before it. Each step's descriptor is owned by Descriptor, so every early
 * return closes what was opened. The type and size come from fstat on the very descriptor that is
 * then read. adopt applies the same regular-file check to a given descriptor and can cap the
 * length. readAt uses pread, so reads at any offset share no file position.
 */
#include "streaming/ContainedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orbelle::streaming {

namespace {

// Owns one descriptor for the walk.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Hands the descriptor on so this owner's destructor no longer closes it.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

int openRetrying(int directory, const char* name, int flags) {
    int fd;
    do {
        // An open interrupted by a signal is retried; any other failure returns -1 with errno set.
        fd = ::openat(directory, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

std::optional<ContainedFile> ContainedFile::open(const std::string& root, const std::vector<std::string>& segments) {
    // With no segments there is no file name to open.
    if (segments.empty()) {
        return std::nullopt;
    }
    // The root itself is the application's own folder and may be reached
    // through a link; below it nothing may be.
    Descriptor directory(openRetrying(AT_FDCWD, root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) {
        return std::nullopt;
    }
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        // The argument is evaluated first, so the parent stays open until the child is open, and
        // only then is closed.
        directory.reset(
            openRetrying(directory.get(), segments[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (directory.get() < 0) {
            return std::nullopt;
        }
    }
    // Non-blocking so that a FIFO cannot hold the worker; reads of a regular
    // file ignore the flag.
    Descriptor file(openRetrying(directory.get(), segments.back().c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        return std::nullopt;
    }
    struct stat status {};
    // A FIFO or device opened non-blocking fails here, before any read.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return ContainedFile(file.release(), static_cast<uint64_t>(status.st_size));
}

std::optional<ContainedFile> ContainedFile::adopt(int fd, std::optional<uint64_t> length) {
    Descriptor file(fd);
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    const auto size = static_cast<uint64_t>(status.st_size);
    // For example, handed with 1000 bytes and now 800 long, it is refused; now 1200 long, it is
    // served as 1000.
    if (length && size < *length)
        return std::nullopt;
    return ContainedFile(file.release(), length.value_or(size));
}

ContainedFile::ContainedFile(ContainedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

ContainedFile& ContainedFile::operator=(ContainedFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

ContainedFile::~ContainedFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

ssize_t ContainedFile::readAt(char* buffer, size_t length, uint64_t offset) const {
    ssize_t count;
    do {
        // The offset is passed on each call, so concurrent readers of one ContainedFile do not
        // disturb each other.
        count = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
    } while (count < 0 && errno == EINTR);
    return count;
}

} // namespace orbelle::streaming
