#pragma once

#include "ui/gtk/BookmarksPage.h"

#include <gtkmm/window.h>

#include <memory>

namespace orbelle::ui::gtk {

// The bookmarks page as a modal screen over a window, with its "Close"
// button; opening a bookmark closes it. For a device family that shows no
// popover.
class BookmarksDialog {
public:
    BookmarksDialog(MenuWiring& wiring, Gtk::Window& parent, BookmarksPage::Surroundings surroundings);
    BookmarksDialog(const BookmarksDialog&) = delete;
    BookmarksDialog& operator=(const BookmarksDialog&) = delete;

    void present() { window_.present(); }
    Gtk::Window& window() { return window_; }
    BookmarksPage& page() { return *page_; }

private:
    Gtk::Window window_;
    std::unique_ptr<BookmarksPage> page_;
};

} // namespace orbelle::ui::gtk
