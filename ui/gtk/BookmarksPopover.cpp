/*
 * Puts the bookmarks page in a popover parented to a bar button: a click on the button pops it up,
 * and the page's dismiss pops it down. The destructor disconnects the click and unparents the
 * popover it parented.
 */
#include "ui/gtk/BookmarksPopover.h"

namespace orbelle::ui::gtk {

BookmarksPopover::BookmarksPopover(MenuWiring& wiring, BookmarksPage::Surroundings surroundings) {
    page_ = std::make_unique<BookmarksPage>(wiring, BookmarksMode::Popover, surroundings,
                                            [this](bool) { popover_.popdown(); });
    page_->widget().set_size_request(kWidth, kHeight);
    popover_.set_child(page_->widget());
    popover_.add_css_class("orbelle-bookmarks-popover");
}

BookmarksPopover::~BookmarksPopover() {
    clicked_.disconnect();
    if (attached_)
        popover_.unparent();
}

void BookmarksPopover::attachTo(Gtk::Button& button) {
    // A second call is ignored, so the popover is parented and its click handler connected only
    // once.
    if (attached_)
        return;
    attached_ = true;
    popover_.set_parent(button);
    clicked_ = button.signal_clicked().connect([this] { popover_.popup(); });
    // The button is made sensitive once it has a popover to open.
    button.set_sensitive(true);
}

} // namespace orbelle::ui::gtk
