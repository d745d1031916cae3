#pragma once

#include "app/base/Navigator.h"

#include <gtkmm/box.h>
#include <gtkmm/listbox.h>

#include <memory>
#include <optional>
#include <vector>

namespace orbelle::ui {
class MenuController;
}

namespace orbelle::ui::gtk {

// The side menu's rows (browser, settings, bookmarks, local media, help,
// rate, about), 55 px high with black-tinted icons, in the window's menu
// panel. A row's click goes to the controller. The row of the page on top
// is marked.
class MenuPanel {
public:
    static constexpr int kRowHeight = 55;

    MenuPanel(MenuController& controller, Gtk::Box& panel);
    ~MenuPanel();
    MenuPanel(const MenuPanel&) = delete;
    MenuPanel& operator=(const MenuPanel&) = delete;

    Gtk::ListBox& list() { return list_; }
    // The page on top now; a page without a row marks none.
    void markCurrent(app::Page page);
    // The marked row's index, if one is marked.
    std::optional<int> markedRow() const;

private:
    MenuController& controller_;
    Gtk::ListBox list_;
    std::vector<std::unique_ptr<Gtk::Widget>> parts_;
    sigc::connection activated_;
    std::optional<int> current_;
};

} // namespace orbelle::ui::gtk
