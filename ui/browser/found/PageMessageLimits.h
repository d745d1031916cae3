#pragma once

#include <chrono>
#include <cstddef>

namespace orbelle::ui {

// Any frame's own scripts can post to the page-script handlers, and
// captured playlists land in a folder the TV and the LAN read: what is
// larger than these is dropped unread.
struct PageMessageLimits {
    // A whole message body (all texts of an array together).
    std::size_t maxMessageBytes = 8u << 20;
    std::size_t maxArrayEntries = 500;
    // A playlist text, and the bytes a data address decodes to.
    std::size_t maxPlaylistBytes = 4u << 20;
    // A captured playlist's file is written at most once per interval (a
    // page may post one as fast as it can).
    std::chrono::milliseconds captureWriteInterval{1000};
    // Text members kept of an object body.
    std::size_t maxObjectMembers = 16;
    std::size_t maxMemberBytes = 1024;
};

} // namespace orbelle::ui
