#pragma once

#include "app/channels/Channel.h"

#include <string>
#include <vector>

namespace orbelle::app {

// The user's favourite channels: documents/"favorites.db", a keyed archive
// of "Channel" objects. Missing or unreadable: none.
class FavoriteChannels {
public:
    static std::vector<Channel> load(const std::string& documentsFolder);
};

} // namespace orbelle::app
