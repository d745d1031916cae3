/*
 * Fills the window's menu panel with one list row per kRows entry, each an icon beside a label,
 * and hands an activated row to the controller as its MenuRow. markCurrent records in current_
 * which row belongs to the page on top. Every activation restores that recorded mark afterwards,
 * so the selection follows the page that is shown rather than the row that was clicked.
 */
#include "ui/gtk/MenuPanel.h"

#include "ui/gtk/Accessibility.h"
#include "ui/settings/MenuController.h"

#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace orbelle::ui::gtk {

namespace {
constexpr int kIconSize = 24;
constexpr int kSpacing = 14;

struct Row {
    MenuRow row;
    const char* title;
    // Symbolic, so the style sheet tints it.
    const char* icon;
};

// The order here is the list's row order: both the activation handler and markCurrent turn list
// indices into entries of this table.
constexpr Row kRows[] = {
    {MenuRow::Browser, "Browser", "web-browser-symbolic"},
    {MenuRow::Settings, "Settings", "emblem-system-symbolic"},
    {MenuRow::Bookmarks, "Bookmarks", "user-bookmarks-symbolic"},
    {MenuRow::LocalMedia, "Local Media", "camera-photo-symbolic"},
    {MenuRow::Help, "Help", "dialog-question-symbolic"},
    {MenuRow::Rate, "Rate", "starred-symbolic"},
    {MenuRow::About, "About", "dialog-information-symbolic"},
};
// Pages with no row in the list give nullopt, which clears the mark; the trailing return covers a
// value outside the listed cases.
std::optional<MenuRow> rowOf(app::Page page) {
    switch (page) {
    case app::Page::Browser:
        return MenuRow::Browser;
    case app::Page::Settings:
        return MenuRow::Settings;
    case app::Page::Bookmarks:
        return MenuRow::Bookmarks;
    case app::Page::LocalMedia:
        return MenuRow::LocalMedia;
    case app::Page::About:
    case app::Page::RelatedApps:
        return std::nullopt;
    }
    return std::nullopt;
}
} // namespace

MenuPanel::MenuPanel(MenuController& controller, Gtk::Box& panel) : controller_(controller) {
    list_.add_css_class("orbelle-menu-rows");
    list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
    list_.set_activate_on_single_click(true);
    list_.set_vexpand(true);
    // The header's button that opens it says "Menu".
    setAccessibleName(list_, "Menu");
    // The row widgets are kept in parts_ rather than handed over to the list, so they live exactly
    // as long as the panel.
    for (const Row& entry : kRows) {
        auto box = std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL, kSpacing);
        auto image = std::make_unique<Gtk::Image>();
        image->set_from_icon_name(entry.icon);
        image->set_pixel_size(kIconSize);
        setPresentation(*image);
        auto label = std::make_unique<Gtk::Label>(entry.title);
        label->set_halign(Gtk::Align::START);
        box->set_size_request(-1, kRowHeight);
        box->set_margin_start(kSpacing);
        box->append(*image);
        box->append(*label);
        list_.append(*box);
        // The row the list made around it is what a reader lands on.
        if (Gtk::Widget* row = box->get_parent())
            setLabelledBy(*row, *label);
        parts_.push_back(std::move(image));
        parts_.push_back(std::move(label));
        parts_.push_back(std::move(box));
    }
    // The connection is kept so the destructor can cut it before list_ and controller_ are gone.
    activated_ = list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        // A null row or an index past kRows reaches no controller, but the mark is still put back
        // below.
        const int index = row ? row->get_index() : -1;
        if (index >= 0 && index < static_cast<int>(std::size(kRows)))
            controller_.select(kRows[index].row);
        // A row that opens no page (Rate, About) leaves the mark where it was.
        if (current_)
            list_.select_row(*list_.get_row_at_index(*current_));
        else
            list_.unselect_all();
    });
    panel.append(list_);
}

MenuPanel::~MenuPanel() { activated_.disconnect(); }

// This is a linear search of kRows for the page's row. For example, LocalMedia is the fourth
// entry, so current_ becomes 3 and list row 3 is selected; About finds no row, so every row is
// unselected.
void MenuPanel::markCurrent(app::Page page) {
    current_.reset();
    if (const std::optional<MenuRow> row = rowOf(page)) {
        for (std::size_t index = 0; index < std::size(kRows); ++index) {
            if (kRows[index].row == *row)
                current_ = static_cast<int>(index);
        }
    }
    if (current_)
        list_.select_row(*list_.get_row_at_index(*current_));
    else
        list_.unselect_all();
}

// This reads the list's actual selection rather than current_, so it reports what is marked on
// screen.
std::optional<int> MenuPanel::markedRow() const {
    const Gtk::ListBoxRow* row = list_.get_selected_row();
    if (!row)
        return std::nullopt;
    return row->get_index();
}

} // namespace orbelle::ui::gtk
