/*
 * Builds the bookmarks screen and has the wiring attach a controller to it. Clicks, activations
 * and keys go to the controller, which answers through the view calls (setBar, showRows,
 * removeRow, dismiss). rows_ keeps the last rows shown, and rebuild makes every list row again
 * from it, keeping the selected position. Work that rebuilds the list is queued by later as an
 * idle callback, and its connection is kept so the destructor can cancel it.
 */
#include "ui/gtk/BookmarksPage.h"

#include "ui/bookmarks/BookmarksController.h"
#include "ui/gtk/Accessibility.h"
#include "ui/shell/MenuWiring.h"

#include <gdkmm/contentprovider.h>
#include <glibmm/main.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/droptarget.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/image.h>

namespace orbelle::ui::gtk {
namespace {
constexpr int kMargin = 6;
constexpr char kSyncIcon[] = "cloud_sync-symbolic";
} // namespace

BookmarksPage::BookmarksPage(MenuWiring& wiring, BookmarksMode mode, Surroundings surroundings,
                             std::function<void(bool animated)> onDismiss)
    : onDismiss_(std::move(onDismiss)), wiring_(wiring) {
    root_.add_css_class("orbelle-bookmarks");
    title_.set_text("Bookmarks");
    title_.add_css_class("heading");
    bar_.set_start_widget(left_);
    bar_.set_center_widget(title_);
    bar_.set_end_widget(right_);
    bar_.set_margin(kMargin);

    add_.set_icon_name("list-add-symbolic");
    setTooltipAndName(add_, "Add Bookmark");
    close_.set_label("Close");
    sync_.set_icon_name(kSyncIcon);
    setTooltipAndName(sync_, "Sync your bookmarks");
    edit_.set_label("Edit");

    list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
    list_.set_activate_on_single_click(true);
    scroller_.set_child(list_);
    scroller_.set_vexpand(true);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    root_.append(bar_);
    root_.append(scroller_);

    // The controller pointer is set before any handler is connected, and viewDidLoad runs only
    // once every handler is in place.
    controller_ = &wiring_.attachBookmarks(
        {mode, *this, surroundings.alerts, surroundings.overlay, surroundings.navigator});
    connections_.push_back(add_.signal_clicked().connect([this] { controller_->add(); }));
    connections_.push_back(close_.signal_clicked().connect([this] { controller_->cancel(); }));
    connections_.push_back(sync_.signal_clicked().connect([this] { controller_->backupAndRestore(); }));
    // The rows are made again because edit mode adds a delete button and a drag handle to each.
    connections_.push_back(edit_.signal_toggled().connect([this] {
        edit_.set_label(edit_.get_active() ? "Done" : "Edit");
        rebuild();
    }));
    connections_.push_back(list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        if (!row || editing())
            return;
        const std::size_t index = static_cast<std::size_t>(row->get_index());
        // Deferred: selecting may rebuild or dismiss the page while the row that emitted the
        // signal is still inside its handler.
        later([this, index] { controller_->select(index); });
    }));
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return onKey(keyval, state); }, false);
    list_.add_controller(keys);
    // Runs on every map, not only the first.
    connections_.push_back(root_.signal_map().connect([this] { controller_->viewWillAppear(); }));
    controller_->viewDidLoad();
}

BookmarksPage::~BookmarksPage() {
    // Disconnecting first keeps queued idle work from running on a page that is gone.
    for (auto& connection : connections_)
        connection.disconnect();
    wiring_.detachBookmarks(*this);
}

Gtk::Button& BookmarksPage::button(BookmarksButton which) {
    switch (which) {
    case BookmarksButton::Add:
        return add_;
    case BookmarksButton::Close:
        return close_;
    case BookmarksButton::Sync:
        return sync_;
    case BookmarksButton::Edit:
        return edit_;
    }
    // Reached only with a value outside the enum.
    return add_;
}

void BookmarksPage::later(std::function<void()> work) {
    // An idle callback that returned false is disconnected, so this drops finished ones and the
    // vector does not grow with each deferred action.
    std::erase_if(connections_, [](const sigc::connection& connection) { return !connection.connected(); });
    connections_.push_back(Glib::signal_idle().connect([work = std::move(work)] {
        work();
        return false;
    }));
}

void BookmarksPage::setBar(const BookmarksBar& bar) {
    // A widget has one parent, so each button first leaves whichever box holds it; a button the
    // new bar does not list stays out of the bar.
    for (Gtk::Button* each : {&add_, &close_, &sync_, static_cast<Gtk::Button*>(&edit_)})
        if (Gtk::Widget* parent = each->get_parent())
            static_cast<Gtk::Box*>(parent)->remove(*each);
    for (BookmarksButton which : bar.left)
        left_.append(button(which));
    // The right side is listed from the edge inwards.
    for (auto it = bar.right.rbegin(); it != bar.right.rend(); ++it)
        right_.append(button(*it));
}

void BookmarksPage::showRows(const std::vector<BookmarkRow>& rows) {
    rows_ = rows;
    rebuild();
}

void BookmarksPage::removeRow(std::size_t index) {
    // An index past the end is ignored.
    if (index >= rows_.size())
        return;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    rebuild();
}

void BookmarksPage::dismiss(bool animated) {
    if (onDismiss_)
        onDismiss_(animated);
}

void BookmarksPage::rebuild() {
    // The selected position is kept across the rebuild and clamped to the last row: row 4 selected
    // with 3 rows left selects row 2.
    const int selected = list_.get_selected_row() ? list_.get_selected_row()->get_index() : -1;
    while (Gtk::Widget* child = list_.get_first_child())
        list_.remove(*child);
    for (std::size_t index = 0; index < rows_.size(); ++index)
        list_.append(makeRow(rows_[index], index));
    if (selected >= 0)
        if (Gtk::ListBoxRow* row = list_.get_row_at_index(std::min(selected, static_cast<int>(rows_.size()) - 1)))
            list_.select_row(*row);
}

// The index is captured by value in the handlers; it stays right because every change to rows_
// makes all rows again.
Gtk::Widget& BookmarksPage::makeRow(const BookmarkRow& row, std::size_t index) {
    auto* item = Gtk::make_managed<Gtk::ListBoxRow>();
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, kMargin);
    line->set_margin(kMargin);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    texts->set_hexpand(true);
    auto* title = Gtk::make_managed<Gtk::Label>(row.title);
    title->set_xalign(0);
    title->set_ellipsize(Pango::EllipsizeMode::END);
    auto* detail = Gtk::make_managed<Gtk::Label>(row.detail);
    detail->set_xalign(0);
    detail->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    detail->add_css_class("dim-label");
    detail->add_css_class("caption");
    texts->append(*title);
    texts->append(*detail);
    if (editing()) {
        auto* remove = Gtk::make_managed<Gtk::Button>();
        remove->set_icon_name("user-trash-symbolic");
        setTooltipAndName(*remove, "Delete");
        remove->add_css_class("destructive-action");
        // Deferred: the removal rebuilds the list and would destroy this button inside its own
        // click handler.
        remove->signal_clicked().connect([this, index] { later([this, index] { controller_->remove(index); }); });
        line->append(*remove);
    }
    line->append(*texts);
    if (editing()) {
        auto* handle = Gtk::make_managed<Gtk::Image>();
        handle->set_from_icon_name("list-drag-handle-symbolic");
        setPresentation(*handle);
        line->append(*handle);

        auto source = Gtk::DragSource::create();
        source->set_actions(Gdk::DragAction::MOVE);
        // The drag carries the source row's index as an int; a drop on another row moves from that
        // index to this one, so dragging row 0 onto row 2 calls move(0, 2).
        source->signal_prepare().connect(
            [index](double, double) {
                Glib::Value<int> value;
                value.init(Glib::Value<int>::value_type());
                value.set(static_cast<int>(index));
                return Gdk::ContentProvider::create(value);
            },
            false);
        item->add_controller(source);
        auto target = Gtk::DropTarget::create(Glib::Value<int>::value_type(), Gdk::DragAction::MOVE);
        target->signal_drop().connect(
            [this, index](const Glib::ValueBase& value, double, double) {
                const int from = static_cast<const Glib::Value<int>&>(value).get();
                // A negative index is refused.
                if (from < 0)
                    return false;
                later([this, from, index] { controller_->move(static_cast<std::size_t>(from), index); });
                return true;
            },
            false);
        item->add_controller(target);
    }
    item->set_child(*line);
    // The row's accessible name is its title label.
    setLabelledBy(*item, *title);
    return *item;
}

bool BookmarksPage::onKey(unsigned keyval, Gdk::ModifierType state) {
    // Only in edit mode with Alt among the modifiers; otherwise false passes the key on to the
    // list.
    if (!editing() || (state & Gdk::ModifierType::ALT_MASK) != Gdk::ModifierType::ALT_MASK)
        return false;
    Gtk::ListBoxRow* row = list_.get_selected_row();
    if (!row || (keyval != GDK_KEY_Up && keyval != GDK_KEY_Down))
        return false;
    const int from = row->get_index();
    const int to = keyval == GDK_KEY_Up ? from - 1 : from + 1;
    // At either end nothing moves, but the key is still taken so the list does not act on it.
    if (to < 0 || to >= static_cast<int>(rows_.size()))
        return true;
    // The moved row is selected again in the same callback, after the move: Alt+Up on row 2 moves
    // it to 1 and selects row 1.
    later([this, from, to] {
        controller_->move(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
        if (Gtk::ListBoxRow* moved = list_.get_row_at_index(to))
            list_.select_row(*moved);
    });
    return true;
}

} // namespace orbelle::ui::gtk
