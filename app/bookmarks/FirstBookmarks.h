#pragma once

#include <string>

namespace orbelle::app {

// The list a first launch writes: one bookmark to the video site's home.
class FirstBookmarks {
public:
    // Only where there is no "bookmarks.db" in the folder: a launch that
    // takes itself for the first (its settings lost or spoilt) keeps the
    // user's list, readable or not. False (logged) when nothing was written.
    static bool write(const std::string& documentsFolder);
};

} // namespace orbelle::app
