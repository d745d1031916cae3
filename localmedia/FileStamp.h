#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace orbelle::localmedia {

// What tells one state of a file from another: which file it is, how long
// and when it was last written.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const FileStamp&) const = default;

    static FileStamp of(const struct stat& status);
    // The file the path names now (a link is followed); none without one.
    static std::optional<FileStamp> of(const std::string& path);
};

} // namespace orbelle::localmedia
