#pragma once

#include "bookmarks/KeyedArchive.h"

#include <optional>
#include <string>
#include <vector>

namespace orbelle::bookmarks {

// A title and a web address, either of which may be absent.
struct Bookmark {
    std::optional<std::string> title;
    std::optional<std::string> url;

    bool operator==(const Bookmark&) const = default;

    // Class "Bookmark" with the texts "title" and "url", as other programs
    // sharing the sync folder read and write it.
    static const KeyedArchive::ItemClass& archiveClass();
    static std::string encodeList(const std::vector<Bookmark>& bookmarks);
    struct Decoded {
        std::vector<Bookmark> bookmarks;
        std::string error;
        bool ok() const { return error.empty(); }
    };
    // An empty input is an empty list.
    static Decoded decodeList(std::string_view bytes, const ArchiveLimits& limits = {});
};

} // namespace orbelle::bookmarks
