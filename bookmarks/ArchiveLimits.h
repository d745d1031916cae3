#pragma once

#include <cstddef>
#include <cstdint>

namespace orbelle::bookmarks {

// What an archive may hold before the property-list library sees it. The
// sync folder is shared, so a file there may have been made to hurt.
struct ArchiveLimits {
    std::size_t maxBytes = 8 * 1024 * 1024;
    std::uint64_t maxObjects = 200'000;
    // Arrays and dictionaries inside each other; the library recurses per level.
    unsigned maxDepth = 16;
    // Nodes the library makes: it copies an object once per reference, so a
    // small file of shared arrays would otherwise expand without bound.
    std::uint64_t maxNodes = 1'000'000;
};

} // namespace orbelle::bookmarks
