#pragma once

#include "ui/gtk/BookmarksPage.h"

#include <gtkmm/button.h>
#include <gtkmm/popover.h>

#include <memory>

namespace orbelle::ui::gtk {

// The bookmarks page in its popover (320 x 600) under the browser's
// bookmarks button; opening a bookmark closes it.
class BookmarksPopover {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 600;

    BookmarksPopover(MenuWiring& wiring, BookmarksPage::Surroundings surroundings);
    ~BookmarksPopover();
    BookmarksPopover(const BookmarksPopover&) = delete;
    BookmarksPopover& operator=(const BookmarksPopover&) = delete;

    // Hangs the popover on the button, which then opens it and becomes
    // sensitive. Once; the button outlives this object.
    void attachTo(Gtk::Button& button);

    Gtk::Popover& popover() { return popover_; }
    BookmarksPage& page() { return *page_; }

private:
    Gtk::Popover popover_;
    std::unique_ptr<BookmarksPage> page_;
    sigc::connection clicked_;
    bool attached_ = false;
};

} // namespace orbelle::ui::gtk
