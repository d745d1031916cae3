#pragma once

// A video the page scripts reported, as one value from the page message to
// the TV: its address made absolute once (VideoAddress::absolute), the page
// it was found on, the page's referer for it, its title in the list and
// the kind of report it came from. The found-video row, the share popover
// and the hand-off read it; none of them derives a part of it again.

#include <string>

namespace orbelle::app {

struct FoundVideo {
    enum class Kind {
        // An address the page plays or lists.
        Address,
        // A playlist the page posted as text, kept in memory and served as
        // "blob.m3u8" under a name of its own for the frame and player it
        // came from, that source's newest text while it is cast.
        TextPlaylist,
        // A playlist the page posted as a data address, served as "data.m3u8".
        DataPlaylist,
    };

    Kind kind = Kind::Address;
    // What the row shows and what the TV is handed, unless the hand-off's
    // rules send it on another way (the proxy, the video site's manifest,
    // a quality of its master playlist).
    std::string address;
    // The web view's address when it was found.
    std::string page;
    // The page address the scripts named as the video's referer; empty
    // when none. Sent with the hand-off's requests and the proxy's relays.
    std::string referer;
    // Its list title: the row's detail text and the cast metadata's
    // "description".
    std::string title;

    // The same video: its kind and address. Its title and referer may
    // change while the page lists it (the page retitles itself, names
    // another referer).
    bool isSameVideo(const FoundVideo& other) const { return kind == other.kind && address == other.address; }

    bool operator==(const FoundVideo&) const = default;
};

} // namespace orbelle::app
