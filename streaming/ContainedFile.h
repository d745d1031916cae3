#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::streaming {

// A regular file opened below a root folder one path segment at a time,
// each step relative to the folder opened before it and refusing a
// symlink. What is checked is what gets read: no symlink anywhere below the
// root, nothing swapped in between a check and the open, and no FIFO or
// device to block on or to read from.
class ContainedFile {
public:
    // None when any step is missing, a symlink, or not a folder, or when the
    // last is not a regular file.
    static std::optional<ContainedFile> open(const std::string& root, const std::vector<std::string>& segments);
    // Takes an open descriptor; none (and closed) when it is not a regular
    // file. `length`: only that many bytes from its start are read, and
    // none when the file is shorter now.
    static std::optional<ContainedFile> adopt(int fd, std::optional<uint64_t> length = std::nullopt);

    ContainedFile(ContainedFile&& other) noexcept;
    ContainedFile& operator=(ContainedFile&& other) noexcept;
    ContainedFile(const ContainedFile&) = delete;
    ContainedFile& operator=(const ContainedFile&) = delete;
    ~ContainedFile();

    // The size when it was opened.
    uint64_t size() const { return size_; }
    // Up to `length` bytes at `offset`: the count read, 0 at the end of the
    // file, -1 on an error.
    ssize_t readAt(char* buffer, size_t length, uint64_t offset) const;

private:
    ContainedFile(int fd, uint64_t size) : fd_(fd), size_(size) {}

    int fd_ = -1;
    uint64_t size_ = 0;
};

} // namespace orbelle::streaming
