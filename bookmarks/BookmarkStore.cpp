/*
 * Reads and writes the bookmark file whole. readBytes bounds the read by the limits, load decodes
 * the result, and saveBytes replaces the file through AtomicFile. When load finds a file it cannot
 * decode, it sets unreadableOnDisk_. The next saveBytes consumes that flag by renaming the bad
 * file aside before writing, so a load followed by a save keeps the unreadable data instead of
 * overwriting it.
 */
#include "bookmarks/BookmarkStore.h"

#include "bookmarks/AtomicFile.h"
#include "sdk/cpp/base/Logger.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbelle::bookmarks {
namespace {
constexpr char kLogTag[] = "bookmarks";
} // namespace

BookmarkStore::BookmarkStore(std::string folder, ArchiveLimits limits)
    : folder_(std::move(folder)), limits_(limits) {}

std::optional<std::string> BookmarkStore::readBytes() const {
    const int fd = ::open(path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[65536];
    // One byte past the limit is enough for the decoder to refuse it.
    while (bytes.size() <= limits_.maxBytes) {
        // The loop only runs while bytes.size() is at most maxBytes, so the subtraction never
        // wraps. At most maxBytes + 1 bytes are read in total, for example 8388609 with the
        // default limits.
        const ssize_t done = ::read(fd, buffer, std::min(sizeof buffer, limits_.maxBytes + 1 - bytes.size()));
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (done == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(done));
    }
    ::close(fd);
    return bytes;
}

BookmarkStore::Loaded BookmarkStore::load() {
    Loaded loaded;
    struct stat info {};
    // A missing file is an empty list and is not marked unreadable. A file that exists but cannot
    // be opened or read is marked unreadable.
    if (::stat(path().c_str(), &info) != 0)
        return loaded;
    const auto bytes = readBytes();
    Bookmark::Decoded decoded;
    if (!bytes)
        decoded.error = std::string("cannot read: ") + std::strerror(errno);
    else
        decoded = Bookmark::decodeList(*bytes, limits_);
    if (!decoded.ok()) {
        TPLOGW("%s is unreadable (%s): the list is empty", path().c_str(), decoded.error.c_str());
        unreadableOnDisk_ = true;
        loaded.unreadable = true;
        return loaded;
    }
    // Resetting the flag after a good load means a later save does not move a readable file aside.
    unreadableOnDisk_ = false;
    loaded.bookmarks = std::move(decoded.bookmarks);
    return loaded;
}

void BookmarkStore::moveUnreadableAside() {
    if (!unreadableOnDisk_)
        return;
    // The flag is cleared before the rename, so a failing move is attempted only once per load.
    unreadableOnDisk_ = false;
    const std::string base = path() + ".unreadable-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string aside = base;
    // The name gets the epoch seconds, then -2, -3 and so on until it is unused. Two moves within
    // the same second therefore do not collide.
    for (int attempt = 2; ::access(aside.c_str(), F_OK) == 0; ++attempt)
        aside = base + "-" + std::to_string(attempt);
    // ENOENT means the file is already gone, and that is not treated as an error.
    if (::rename(path().c_str(), aside.c_str()) == 0)
        TPLOGW("moved the unreadable %s aside to %s", path().c_str(), aside.c_str());
    else if (errno != ENOENT)
        TPLOGE("cannot move the unreadable %s aside: %s", path().c_str(), std::strerror(errno));
}

bool BookmarkStore::saveBytes(std::string_view bytes) {
    // The bad file is moved aside before the write, because the rename in AtomicFile::write would
    // otherwise replace it.
    moveUnreadableAside();
    const std::string error = AtomicFile::write(folder_, kFileName, bytes);
    if (!error.empty()) {
        TPLOGE("cannot save %s: %s", path().c_str(), error.c_str());
        return false;
    }
    return true;
}

bool BookmarkStore::save(const std::vector<Bookmark>& bookmarks) { return saveBytes(Bookmark::encodeList(bookmarks)); }

} // namespace orbelle::bookmarks
