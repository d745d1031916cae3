#pragma once

#include "ui/bookmarks/BookmarksView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/togglebutton.h>

#include <functional>
#include <vector>

namespace orbelle::app {
class Navigator;
}

namespace orbelle::ui {
class ActivityOverlay;
class AlertPresenter;
class BookmarksController;
class MenuWiring;
} // namespace orbelle::ui

namespace orbelle::ui::gtk {

// The bookmarks screen: a bar with the add, "Close", edit and sync buttons
// of its mode, and a list of bookmarks (title, address as detail). A row
// opens its bookmark; in edit mode each row has a delete button and moves
// by drag and drop or Alt+Up/Down. The list is read again whenever the page
// is mapped. Changes that rebuild the list run from an idle callback, never
// inside the handler of a widget they remove. Bound to a controller the
// menu wiring makes for this page alone; it goes with the page.
class BookmarksPage : public BookmarksView {
public:
    // What the window gives every bookmarks screen.
    struct Surroundings {
        AlertPresenter& alerts;
        ActivityOverlay& overlay;
        // The side-menu container, or none.
        app::Navigator* navigator = nullptr;
    };

    // `onDismiss` closes the popover or window that holds a modal page.
    BookmarksPage(MenuWiring& wiring, BookmarksMode mode, Surroundings surroundings,
                  std::function<void(bool animated)> onDismiss = {});
    ~BookmarksPage() override;
    BookmarksPage(const BookmarksPage&) = delete;
    BookmarksPage& operator=(const BookmarksPage&) = delete;

    Gtk::Widget& widget() { return root_; }
    BookmarksController& controller() { return *controller_; }
    bool editing() const { return edit_.get_active(); }
    Gtk::ListBox& list() { return list_; }
    Gtk::Button& button(BookmarksButton which);

    // BookmarksView
    void setBar(const BookmarksBar& bar) override;
    void showRows(const std::vector<BookmarkRow>& rows) override;
    void removeRow(std::size_t index) override;
    void dismiss(bool animated) override;

private:
    Gtk::Widget& makeRow(const BookmarkRow& row, std::size_t index);
    void rebuild();
    void later(std::function<void()> work);
    bool onKey(unsigned keyval, Gdk::ModifierType state);

    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    Gtk::CenterBox bar_;
    Gtk::Box left_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Box right_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label title_;
    Gtk::Button add_;
    Gtk::Button close_;
    Gtk::Button sync_;
    Gtk::ToggleButton edit_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    std::vector<BookmarkRow> rows_;
    std::function<void(bool)> onDismiss_;
    std::vector<sigc::connection> connections_;
    MenuWiring& wiring_;
    // The wiring's, while the page lives.
    BookmarksController* controller_ = nullptr;
};

} // namespace orbelle::ui::gtk
