/*
 * Builds a stamp from stat data: device, inode, size and modification time to the nanosecond.
 * Stamps therefore differ when the file is replaced, resized or its time changes.
 */
#include "localmedia/FileStamp.h"

namespace orbelle::localmedia {

FileStamp FileStamp::of(const struct stat& status) {
    return FileStamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
                     static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

std::optional<FileStamp> FileStamp::of(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return of(status);
}

} // namespace orbelle::localmedia
