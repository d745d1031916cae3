/*
 * Seeds the bookmark store with one video-site bookmark, but only when its file is surely absent.
 */
#include "app/bookmarks/FirstBookmarks.h"

#include "app/base/AppLog.h"
#include "app/base/ProductAddresses.h"
#include "bookmarks/BookmarkStore.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "bookmarks";
} // namespace

bool FirstBookmarks::write(const std::string& documentsFolder) {
    bookmarks::BookmarkStore store(documentsFolder);
    struct stat info {};
    // Anything at the path, even a dangling symlink (lstat does not follow it), or any error other
    // than ENOENT counts as present.
    if (::lstat(store.path().c_str(), &info) == 0 || errno != ENOENT) {
        APPLOGI("first bookmarks not written: %s is there", store.path().c_str());
        return false;
    }
    return store.save({bookmarks::Bookmark{product::kFirstBookmarkTitle, product::kVideoSiteHome}});
}

} // namespace orbelle::app
