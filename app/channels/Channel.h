#pragma once

#include <cstdint>
#include <string>

namespace orbelle::app {

// One entry of a channel list; two channels are the same channel when
// their identifiers are equal. Kept in "favorites.db" under the class name
// "Channel" with these keys.
struct Channel {
    static constexpr char kClassName[] = "Channel";
    static constexpr char kIdentifierKey[] = "identifier";
    static constexpr char kIconKey[] = "icon";
    static constexpr char kTitleKey[] = "title";
    static constexpr char kUrlKey[] = "url";
    static constexpr char kFavoriteKey[] = "favorite";

    std::int64_t identifier = 0;
    std::string icon;
    std::string title;
    std::string url;
    bool favorite = false;

    friend bool operator==(const Channel& a, const Channel& b) { return a.identifier == b.identifier; }
};

} // namespace orbelle::app
