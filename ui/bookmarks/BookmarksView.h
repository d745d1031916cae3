#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orbelle::ui {

// How the bookmarks screen is shown: under the side menu, as a modal
// screen over the browser, or as the browser's popover.
enum class BookmarksMode { UnderMenu, Modal, Popover };

enum class BookmarksButton { Add, Close, Sync, Edit };

// The bar's buttons on each side, from the outer edge inwards.
struct BookmarksBar {
    std::vector<BookmarksButton> left;
    std::vector<BookmarksButton> right;
    bool operator==(const BookmarksBar&) const = default;
};

struct BookmarkRow {
    std::string title;
    // The address, as the row's detail line.
    std::string detail;
    bool operator==(const BookmarkRow&) const = default;
};

// The bookmarks screen as its controller drives it. Main thread only.
class BookmarksView {
public:
    virtual ~BookmarksView() = default;
    virtual void setBar(const BookmarksBar& bar) = 0;
    // Shows these rows in place of all rows.
    virtual void showRows(const std::vector<BookmarkRow>& rows) = 0;
    // Takes one row out, with a fade.
    virtual void removeRow(std::size_t index) = 0;
    // Closes the modal screen or popover.
    virtual void dismiss(bool animated) = 0;
};

} // namespace orbelle::ui
