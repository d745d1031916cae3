#pragma once

#include <cstddef>

namespace orbelle::ui {

// Any frame's own scripts can post to the page-script handlers, and
// captured playlists are kept in memory and served to the TV: what is
// larger than these is dropped unread.
struct PageMessageLimits {
    // A whole message body (all texts of an array together).
    std::size_t maxMessageBytes = 8u << 20;
    std::size_t maxArrayEntries = 500;
    // A playlist text, and the bytes a data address decodes to.
    std::size_t maxPlaylistBytes = 4u << 20;
    // Text members kept of an object body.
    std::size_t maxObjectMembers = 16;
    std::size_t maxMemberBytes = 1024;
};

} // namespace orbelle::ui
