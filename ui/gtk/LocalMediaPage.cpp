/*
 * Builds the local-media screen and serves as the LocalMediaView that its controller drives. The
 * constructor gets the controller from the wiring, then builds the source toolbar, a progress bar
 * and a grid whose rows are the decimal strings of item indices. The grid's factory turns each row
 * back into an index and asks the controller for that cell's data. The controller calls back
 * through the view methods to reload cells, resize them, or open the sheet, picker and player
 * windows. Width changes from the current toplevel, and from any toplevel made later, go to the
 * controller.
 */
#include "ui/gtk/LocalMediaPage.h"

#include "app/base/AppLog.h"
#include "app/base/Localization.h"
#include "ui/gtk/Accessibility.h"
#include "ui/gtk/CloseKeys.h"
#include "ui/gtk/MainWindow.h"
#include "ui/base/ActivityOverlay.h"
#include "ui/localmedia/LocalMediaController.h"
#include "ui/shell/LocalMediaWiring.h"

#include <adwaita.h>
#include <glib.h>
#include <glibmm/miscutils.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stringobject.h>
#include <gtkmm/video.h>

#include <cstdlib>

namespace orbelle::ui::gtk {

namespace {
constexpr char kLogTag[] = "localmedia";

// One grid cell: thumbnail, spinner, camera mark, duration and title.
class CellWidget : public Gtk::Overlay {
public:
    CellWidget() {
        add_css_class("orbelle-media-cell");
        picture_.set_can_shrink(true);
        picture_.set_keep_aspect_ratio(true);
        // The picture is the base child; the spinner, camera mark and caption are overlays drawn
        // above it in the order they are added.
        set_child(picture_);
        spinner_.set_halign(Gtk::Align::CENTER);
        spinner_.set_valign(Gtk::Align::CENTER);
        add_overlay(spinner_);
        camera_.set_from_icon_name("camera-video-symbolic");
        camera_.set_halign(Gtk::Align::START);
        camera_.set_valign(Gtk::Align::START);
        camera_.set_margin(4);
        add_overlay(camera_);
        // The cell's name says what it is.
        setPresentation(picture_);
        setPresentation(camera_);
        // The cell itself carries no name; show() names the grid item around it instead.
        setAccessibleName(*this, "");
        // The name and the duration share one strip: the name gives way.
        title_.set_halign(Gtk::Align::START);
        title_.set_valign(Gtk::Align::END);
        title_.set_hexpand(true);
        title_.set_xalign(0);
        title_.set_wrap(true);
        // Titles wrap to at most three lines, then end in an ellipsis.
        title_.set_lines(3);
        title_.set_ellipsize(Pango::EllipsizeMode::END);
        duration_.set_halign(Gtk::Align::END);
        duration_.set_valign(Gtk::Align::END);
        caption_.add_css_class("orbelle-media-caption");
        caption_.set_valign(Gtk::Align::END);
        caption_.set_spacing(6);
        caption_.append(title_);
        caption_.append(duration_);
        add_overlay(caption_);
    }

    // Cells are reused across items, so every state is set both ways here; otherwise a cell would
    // keep the previous item's class, picture or caption.
    void show(const LocalMediaCell& cell, int side) {
        set_size_request(side, side);
        if (cell.prepared)
            add_css_class("prepared");
        else
            remove_css_class("prepared");
        if (cell.thumbnail.empty())
            picture_.set_paintable({});
        else
            picture_.set_filename(cell.thumbnail);
        // Every picture in full: a faint one reads as switched off on a desktop.
        spinner_.set_spinning(cell.preparing);
        spinner_.set_visible(cell.preparing);
        camera_.set_visible(cell.isVideo);
        duration_.set_text(cell.duration);
        duration_.set_visible(!cell.duration.empty());
        title_.set_text(cell.title);
        title_.set_visible(!cell.title.empty());
        // The caption strip hides only when both the title and the duration are empty.
        caption_.set_visible(!cell.title.empty() || !cell.duration.empty());
        // The grid's own item around the cell is what takes focus and is read.
        if (Gtk::Widget* item = get_parent())
            setAccessibleName(*item, cell.name);
    }

private:
    Gtk::Picture picture_;
    Gtk::Spinner spinner_;
    Gtk::Image camera_;
    Gtk::Box caption_{Gtk::Orientation::HORIZONTAL};
    Gtk::Label title_;
    Gtk::Label duration_;
};
} // namespace

LocalMediaPage::LocalMediaPage(LocalMediaWiring& wiring, MainWindow& parent, AlertPresenter& alerts,
                               ui::ActivityOverlay& activity)
    : wiring_(wiring), parent_(parent), activity_(activity) {
    // Every signal handler below dereferences controller_, so it has to be set before any of them
    // can fire.
    controller_ = &wiring.attachLocalMedia({*this, alerts});

    // The header row: the three sources, the picker, the cache.
    bar_.add_css_class("toolbar");
    bar_.set_spacing(6);
    const std::pair<const char*, localmedia::MediaSource> sources[] = {
        {"Photos", localmedia::MediaSource::Photos},
        {"Videos", localmedia::MediaSource::Videos},
        {"Music", localmedia::MediaSource::Music}};
    for (const auto& [label, source] : sources) {
        auto* button = Gtk::make_managed<Gtk::ToggleButton>(app::tr(label));
        // The first button leads the group and the others join it, so only one source is active at
        // a time.
        if (!sourceButtons_.empty())
            button->set_group(*sourceButtons_.front());
        // Reacts only to a button becoming active, and not during programmatic changes, so the
        // controller hears each user choice once.
        button->signal_toggled().connect([this, button, source = source] {
            if (updatingButtons_ || !button->get_active())
                return;
            controller_->showSource(source);
        });
        bar_.append(*button);
        sourceButtons_.push_back(button);
    }
    // The first source is marked active without telling the controller.
    updatingButtons_ = true;
    sourceButtons_.front()->set_active(true);
    updatingButtons_ = false;
    filesButton_.set_label(app::tr("Files"));
    filesButton_.signal_clicked().connect([this] { controller_->filesAction(); });
    clearButton_.set_label(app::tr("Clear cache"));
    clearButton_.set_hexpand(true);
    clearButton_.set_halign(Gtk::Align::END);
    clearButton_.signal_clicked().connect([this] { controller_->clearCacheAction(); });
    bar_.append(filesButton_);
    bar_.append(clearButton_);
    box_.append(bar_);

    progress_.set_size_request(-1, 2);
    progress_.add_css_class("orbelle-media-progress");
    progress_.set_fraction(0);
    box_.append(progress_);

    // Row i holds the string of i, so a grid position, a row and a controller index are all the
    // same number.
    rows_ = Gtk::StringList::create({});
    auto factory = Gtk::SignalListItemFactory::create();
    // One CellWidget is made per grid slot and rebound as the slot shows different rows.
    factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) { item->set_child(makeCell()); });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto row = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
        if (row && item->get_child()) {
            // For example, the row "12" parses to index 12, and controller cell 12 is shown.
            const std::size_t index = std::strtoul(row->get_string().c_str(), nullptr, 10);
            // Records which widget shows each index, so reloadCell can redraw just that widget.
            bound_[index] = item->get_child();
            bindCell(*item->get_child(), index);
        }
    });
    factory->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto row = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
        if (!row)
            return;
        const auto found = bound_.find(std::strtoul(row->get_string().c_str(), nullptr, 10));
        // Erases only if the entry still points to this child, because the same index may already
        // be bound to a newer cell, for example after reloadAll, before the old cell unbinds.
        if (found != bound_.end() && found->second == item->get_child())
            bound_.erase(found);
    });
    grid_.set_model(Gtk::NoSelection::create(rows_));
    grid_.set_factory(factory);
    grid_.set_single_click_activate(true);
    // Lets a wide window show up to 64 columns instead of the toolkit's default cap.
    grid_.set_max_columns(64);
    // Positions equal controller indices, so the activated position is passed on unchanged.
    grid_.signal_activate().connect([this](guint position) { controller_->select(position); });
    scroller_.set_child(grid_);
    scroller_.set_vexpand(true);
    content_.add(scroller_, "grid");
    // The status page is created here as a plain C widget; adding it to content_ hands ownership
    // to the stack.
    emptyPage_ = adw_status_page_new();
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(emptyPage_), "folder-symbolic");
    openFileButton_.set_label(app::tr(kOpenFile));
    openFileButton_.set_halign(Gtk::Align::CENTER);
    openFileButton_.add_css_class("pill");
    openFileButton_.add_css_class("suggested-action");
    openFileButton_.signal_clicked().connect([this] { controller_->filesAction(); });
    // The status page shows the member button as its child; the destructor unsets it.
    adw_status_page_set_child(ADW_STATUS_PAGE(emptyPage_), GTK_WIDGET(openFileButton_.gobj()));
    gtk_stack_add_named(content_.gobj(), emptyPage_, "empty");
    content_.set_visible_child("grid");
    content_.set_vexpand(true);
    box_.append(content_);

    // The page appears and disappears with its place in the window's stack.
    box_.signal_map().connect([this] {
        controller_->viewWillAppear();
        const Gtk::Window* window = parent_.window();
        // Takes the larger of the page's width and the window's width, because the page can still
        // be 0 wide when it maps. For example, a page width of 0 and a window width of 1200 gives
        // 1200. With no window, the page's own width is used.
        controller_->widthChanged(std::max(box_.get_width(), window ? window->get_width() : 0));
    });
    box_.signal_unmap().connect([this] { controller_->viewWillDisappear(); });
    // Assumes the main window has a toplevel at the time the page is built.
    Gtk::ApplicationWindow& window = *parent_.window();
    watchWidth(window);
    // When the toplevel is made again after a close, the width is followed on the new one.
    windowMade_ = parent_.signalWindowMade().connect([this](Gtk::ApplicationWindow& made) { watchWidth(made); });
    // The first width comes from the window's default-width property, not from an allocation.
    controller_->viewDidLoad(window.property_default_width().get_value());
}

void LocalMediaPage::watchWidth(Gtk::Window& window) {
    // Only the latest toplevel reports its width; the old watch is cut first.
    widthWatch_.disconnect();
    widthWatch_ = window.property_default_width().signal_changed().connect(
        [this, &window] { controller_->widthChanged(window.property_default_width().get_value()); });
}

LocalMediaPage::~LocalMediaPage() {
    // Watchers are cut first, so nothing calls into the page while it is torn down. The windows
    // are closed next, and their destroy handlers clear sheet_ and player_ before those
    // connections are cut.
    windowMade_.disconnect();
    widthWatch_.disconnect();
    closeSheet();
    closePlayer();
    sheetGone_.disconnect();
    playerGone_.disconnect();
    // The button is ours, not the status page's.
    adw_status_page_set_child(ADW_STATUS_PAGE(emptyPage_), nullptr);
    // Detaching hands the controller back to the wiring, after which the pointer is not used.
    wiring_.detachLocalMedia();
    controller_ = nullptr;
}

// Managed, so the list item that receives it owns it.
Gtk::Widget& LocalMediaPage::makeCell() { return *Gtk::make_managed<CellWidget>(); }

void LocalMediaPage::bindCell(Gtk::Widget& cell, std::size_t index) {
    // Widgets that are not CellWidgets are left as they are.
    if (auto* widget = dynamic_cast<CellWidget*>(&cell))
        widget->show(controller_->cell(index), cellSide_);
}

void LocalMediaPage::setTitle(const std::string& title) {
    // The guard keeps the matching button's toggle from calling showSource again. If no label
    // equals the title, the buttons stay as they are.
    updatingButtons_ = true;
    for (auto* button : sourceButtons_)
        if (button->get_label() == Glib::ustring(title))
            button->set_active(true);
    updatingButtons_ = false;
}

// Replaces every row with "0"…"count-1"; for example, 3 items give "0", "1", "2". Every visible
// cell then rebinds and picks up new data and the current cell size.
void LocalMediaPage::reloadAll() {
    std::vector<Glib::ustring> rows;
    const std::size_t count = controller_->itemCount();
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back(std::to_string(i));
    rows_->splice(0, rows_->get_n_items(), rows);
}

void LocalMediaPage::reloadCell(std::size_t index) {
    // Shown again in place: replacing the row would replace the cell the
    // pointer is on while it is drawn.
    const auto found = bound_.find(index);
    if (found != bound_.end())
        bindCell(*found->second, index);
}

void LocalMediaPage::setProgress(double fraction) { progress_.set_fraction(fraction); }

void LocalMediaPage::setBusy(bool busy) {
    if (busy)
        activity_.show();
    else
        activity_.hide();
}

void LocalMediaPage::setCellSize(int side) {
    // Same or non-positive sizes are ignored. A new size needs reloadAll, because the side is
    // applied only when a cell binds.
    if (side == cellSide_ || side <= 0)
        return;
    cellSide_ = side;
    reloadAll();
}

void LocalMediaPage::setEmptyFolder(const std::optional<EmptyFolder>& empty) {
    if (!empty) {
        content_.set_visible_child("grid");
        return;
    }
    adw_status_page_set_title(ADW_STATUS_PAGE(emptyPage_), empty->title.c_str());
    // The description is markup: the folder's name is text.
    char* folder = g_markup_escape_text(empty->folder.c_str(), -1);
    const std::string description = app::tr(kReadsFolder) + "\n<b>" + folder + "</b>";
    g_free(folder);
    adw_status_page_set_description(ADW_STATUS_PAGE(emptyPage_), description.c_str());
    content_.set_visible_child("empty");
}

void LocalMediaPage::makeOwnWindow(Gtk::Window*& holder, sigc::connection& gone) {
    auto* window = Gtk::make_managed<Gtk::Window>();
    // The lambda holds a reference to the member pointer and clears it when the window goes, so
    // closeSheet and closePlayer never touch a destroyed window.
    gone = window->signal_destroy().connect([&holder] { holder = nullptr; });
    if (Gtk::ApplicationWindow* parent = parent_.window())
        window->set_transient_for(*parent);
    window->set_modal(true);
    CloseKeys::attach(*window);
    holder = window;
}

void LocalMediaPage::closeSheet() {
    if (sheet_)
        sheet_->destroy();
}

void LocalMediaPage::closePlayer() {
    if (player_)
        player_->destroy();
}

void LocalMediaPage::showItemSheet(const std::vector<std::string>& buttons) {
    // Any sheet still open is destroyed before the new one is built, so only one exists at a time.
    closeSheet();
    makeOwnWindow(sheet_, sheetGone_);
    sheet_->set_resizable(false);
    sheet_->set_decorated(false);
    setDialogRole(*sheet_);
    sheet_->set_title(app::tr("Cast or play the item"));
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    column->set_margin(12);
    // The last button counts as cancel; for example, 3 buttons give cancel index 2, and no buttons
    // give -1.
    const int cancel = static_cast<int>(buttons.size()) - 1;
    for (int index = 0; index < static_cast<int>(buttons.size()); ++index) {
        auto* button = Gtk::make_managed<Gtk::Button>(buttons[static_cast<std::size_t>(index)]);
        button->signal_clicked().connect([this, index] {
            // The sheet is destroyed first, then the answer is given; destroying does not emit
            // close-request, so the answer is reported only once.
            closeSheet();
            controller_->sheetAnswered(index);
        });
        column->append(*button);
    }
    sheet_->set_child(*column);
    sheet_->signal_close_request().connect(
        [this, cancel] {
            controller_->sheetAnswered(cancel);
            return false;
        },
        false);
    sheet_->present();
}

void LocalMediaPage::showPicker() {
    // Each call makes a new picker, dropping any earlier one.
    picker_ = Gtk::FileChooserNative::create(app::tr("Files"), Gtk::FileChooser::Action::OPEN);
    if (Gtk::ApplicationWindow* parent = parent_.window())
        picker_->set_transient_for(*parent);
    auto filter = Gtk::FileFilter::create();
    for (const char* type : {"video/mp4", "image/jpeg", "audio/mpeg"})
        filter->add_mime_type(type);
    picker_->add_filter(filter);
    picker_->set_modal(true);
    picker_->signal_response().connect([this](int response) {
        // The file is read before reset() releases the picker.
        const Glib::RefPtr<Gio::File> file = picker_->get_file();
        picker_->hide();
        // Its dialog goes with it, as soon as it answered.
        picker_.reset();
        if (response == GTK_RESPONSE_ACCEPT && file) {
            const std::string path = file->get_path();
            // Files with no local path give an empty string and are ignored.
            if (!path.empty())
                controller_->picked(path);
        }
    });
    picker_->show();
}

void LocalMediaPage::playLocal(const std::string& path) {
    // Any open player is destroyed first, so only one plays at a time.
    closePlayer();
    makeOwnWindow(player_, playerGone_);
    player_->set_default_size(960, 540);
    // For example, "/media/clip.mp4" gets the title "clip.mp4 – " followed by the translated "Play
    // local".
    player_->set_title(Glib::path_get_basename(path) + " – " + app::tr("Play local"));
    auto* video = Gtk::make_managed<Gtk::Video>();
    video->set_autoplay(true);
    video->set_filename(path);
    player_->set_child(*video);
    player_->present();
}

} // namespace orbelle::ui::gtk
