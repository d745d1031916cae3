#pragma once

#include "bookmarks/ArchiveLimits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::bookmarks {

// Checks the structure of a binary property list without recursion, before
// any parser sees it: the "bplist00" header, the trailer, every offset and
// reference in range, only the object kinds a keyed archive holds (no sets,
// no null), dictionary keys that are strings, no cycles, the nesting depth
// and the number of nodes a parser would make, all within the limits.
class BinaryPlistScan {
public:
    // The reason the bytes are refused, or none when they may be parsed.
    static std::optional<std::string> check(std::string_view bytes, const ArchiveLimits& limits);
};

} // namespace orbelle::bookmarks
