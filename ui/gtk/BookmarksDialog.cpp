/*
 * Wraps a bookmarks page in a modal window over its parent. The page's dismiss only hides the
 * window, and closing hides it too, so the same page can be presented again.
 */
#include "ui/gtk/BookmarksDialog.h"

#include "ui/gtk/BookmarksPopover.h"

namespace orbelle::ui::gtk {

BookmarksDialog::BookmarksDialog(MenuWiring& wiring, Gtk::Window& parent, BookmarksPage::Surroundings surroundings) {
    window_.set_transient_for(parent);
    window_.set_modal(true);
    window_.set_title("Bookmarks");
    window_.set_default_size(BookmarksPopover::kWidth, BookmarksPopover::kHeight);
    window_.set_hide_on_close(true);
    page_ = std::make_unique<BookmarksPage>(wiring, BookmarksMode::Modal, surroundings,
                                            [this](bool) { window_.set_visible(false); });
    window_.set_child(page_->widget());
}

} // namespace orbelle::ui::gtk
