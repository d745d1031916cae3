#pragma once

#include <string>

namespace orbelle::app {

// The list a first launch writes: one bookmark to the video site's home.
class FirstBookmarks {
public:
    // Replaces any "bookmarks.db" in the folder; false (logged) when it cannot.
    static bool write(const std::string& documentsFolder);
};

} // namespace orbelle::app
