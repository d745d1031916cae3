#include "app/bookmarks/FirstBookmarks.h"

#include "app/base/ProductAddresses.h"
#include "bookmarks/BookmarkStore.h"

namespace orbelle::app {

bool FirstBookmarks::write(const std::string& documentsFolder) {
    return bookmarks::BookmarkStore(documentsFolder)
        .save({bookmarks::Bookmark{product::kFirstBookmarkTitle, product::kVideoSiteHome}});
}

} // namespace orbelle::app
