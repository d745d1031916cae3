#pragma once

#include "localmedia/FileStamp.h"

#include <optional>
#include <string>

namespace orbelle::localmedia {

// A file held open until it is served where it lies: one from outside from
// before it is read as media, so that what goes to the TV is the file the
// probe read.
class HeldFile {
public:
    // Regular files only (a link is followed); none otherwise.
    static std::optional<HeldFile> open(const std::string& path);

    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();

    // The path still names this file, unchanged since it was opened (also
    // after the descriptor was released: whoever took it holds that file).
    bool unchangedAt(const std::string& path) const;
    // The descriptor, from now on the caller's to close; -1 once released.
    int release();
    // Another descriptor on the same file, the caller's to close; -1 when
    // none could be made (or once released).
    int duplicate() const;
    // The file as it is now, read through the descriptor: whatever became
    // of its name since. None once released or when it cannot be read.
    std::optional<FileStamp> now() const;
    // The file as it was opened.
    const FileStamp& stamp() const { return stamp_; }

private:
    HeldFile(int fd, FileStamp stamp) : fd_(fd), stamp_(stamp) {}

    int fd_ = -1;
    FileStamp stamp_;
};

} // namespace orbelle::localmedia
