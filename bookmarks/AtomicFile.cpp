/*
 * Replaces a file with new bytes by writing a fixed temporary name beside it, flushing it,
 * renaming it over the target and then flushing the folder. Because rename is atomic, readers see
 * either the old file or the whole new one. Each step yields an empty string on success or a
 * message naming the step, the path and errno's text; write stops at the first failure and unlinks
 * the temporary file.
 */
#include "bookmarks/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orbelle::bookmarks {
namespace {
// errno is read at the moment of the call, so callers build the message before close or unlink can
// change it.
std::string failure(const char* step, const std::string& path) {
    return std::string(step) + " " + path + ": " + std::strerror(errno);
}
} // namespace

std::string AtomicFile::syncFolder(const std::string& folder) {
    // A folder opened read-only with O_DIRECTORY can be fsynced; this makes the renamed entry
    // durable. The descriptor is closed whether the fsync succeeds or not.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failure("open", folder);
    std::string error;
    if (::fsync(fd) != 0)
        error = failure("fsync", folder);
    ::close(fd);
    return error;
}

std::string AtomicFile::write(const std::string& folder, const std::string& name, std::string_view bytes) {
    const std::string target = folder + "/" + name;
    const std::string temporary = folder + "/" + temporaryName(name);
    // O_NOFOLLOW makes the open fail if the temporary name is a symlink. O_TRUNC drops whatever a
    // write killed half-way left under that name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return failure("open", temporary);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (done < 0 && errno == EINTR)
            continue;
        // A write that returns zero bytes counts as a failure, so the loop cannot spin forever.
        if (done <= 0) {
            std::string error = failure("write", temporary);
            ::close(fd);
            ::unlink(temporary.c_str());
            return error;
        }
        written += static_cast<std::size_t>(done);
    }
    // The data is flushed before the rename, so the target name never points at contents that are
    // not yet on disk.
    if (::fsync(fd) != 0) {
        std::string error = failure("fsync", temporary);
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    }
    if (::close(fd) != 0) {
        std::string error = failure("close", temporary);
        ::unlink(temporary.c_str());
        return error;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        std::string error = failure("rename", temporary);
        ::unlink(temporary.c_str());
        return error;
    }
    // If this fails, the target has already been replaced; only the durability of the rename is
    // reported as failed.
    return syncFolder(folder);
}

} // namespace orbelle::bookmarks
