#pragma once

#include "bookmarks/ArchiveLimits.h"
#include "bookmarks/Bookmark.h"

#include <string>
#include <vector>

namespace orbelle::bookmarks {

// The bookmark file "bookmarks.db" in a folder (the documents folder),
// always read and written whole. Not thread-safe: one thread uses a store.
class BookmarkStore {
public:
    static constexpr char kFileName[] = "bookmarks.db";

    explicit BookmarkStore(std::string folder, ArchiveLimits limits = {});

    const std::string& folder() const { return folder_; }
    std::string path() const { return folder_ + "/" + kFileName; }

    struct Loaded {
        std::vector<Bookmark> bookmarks;
        // The file exists but does not decode (the list is then empty).
        bool unreadable = false;
    };
    // An absent or empty file is an empty list. An unreadable one is too; it
    // is logged and moved aside to "bookmarks.db.unreadable-<epoch>" before
    // this store next writes, so no save destroys it.
    Loaded load();
    // Replaces the file atomically; false (logged) when it could not.
    bool save(const std::vector<Bookmark>& bookmarks);
    bool saveBytes(std::string_view bytes);

    // The file's bytes; none when it does not exist or cannot be read.
    std::optional<std::string> readBytes() const;

private:
    void moveUnreadableAside();

    std::string folder_;
    ArchiveLimits limits_;
    bool unreadableOnDisk_ = false;
};

} // namespace orbelle::bookmarks
