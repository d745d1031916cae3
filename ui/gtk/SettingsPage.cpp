/*
 * Builds the settings screen as a scrolled, centred column of sections and reports each user
 * change to the controller. The controller sets controls back through the view methods, each
 * wrapped in a Quiet scope that blocks every handler, so its own writes never come back as user
 * changes. Two raw GLib handlers sit on the start-page entry's delegate and ask the controller
 * before any text is inserted or deleted. A focus controller and the edited_ flag decide when a
 * typed start page is handed back to the controller. Mapping the page asks the controller to load
 * the stored values, and unmapping ends any edit.
 */
#include "ui/gtk/SettingsPage.h"

#include "app/base/AppLog.h"
#include "ui/gtk/Accessibility.h"
#include "ui/settings/SettingsController.h"

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/dialog.h>
#include <gtkmm/window.h>

namespace orbelle::ui::gtk {

namespace {
constexpr char kLogTag[] = "settings";
constexpr int kRowSpacing = 12;
constexpr int kMargin = 18;
constexpr int kContentWidth = 560;
// Indexed by segment position, so its three entries must match interval_'s size.
constexpr const char* kSegmentTitles[] = {"10 s", "20 s", "30 s"};
} // namespace

// Construct one only where no other is alive: its destructor calls setQuiet(false), which unblocks
// the sigc++ handlers outright rather than undoing one level.
class SettingsPage::Quiet {
public:
    explicit Quiet(SettingsPage& page) : page_(page) { page_.setQuiet(true); }
    ~Quiet() { page_.setQuiet(false); }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    SettingsPage& page_;
};

// Each build step appends to content_, so the order of these calls is the order on screen.
// buildHomepageRows must come first, because setQuiet uses the delegate handlers it connects.
SettingsPage::SettingsPage(SettingsController& controller) : controller_(controller) {
    root_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    root_.set_hexpand(true);
    root_.set_vexpand(true);
    root_.add_css_class("orbelle-settings");
    // Widgets are 6 px apart, and each section caption adds a 12 px top margin.
    content_.set_spacing(kRowSpacing / 2);
    content_.set_margin(kMargin);
    content_.set_size_request(kContentWidth, -1);
    content_.set_halign(Gtk::Align::CENTER);
    root_.set_child(content_);

    buildHomepageRows();
    appendSection("Browser");
    buildSwitchRow(SettingsSwitch::FakeUserAgent, "Desktop user agent");
    buildSwitchRow(SettingsSwitch::Adblock, "Ad-Blocker");
    appendSection("Casting");
    buildSwitchRow(SettingsSwitch::Autoconnect, "Connect to the last TV automatically");
    buildSwitchRow(SettingsSwitch::Playbar, "Playback bar");
    buildIntervalRow();
    buildSwitchRow(SettingsSwitch::Autolock, "Let the screen lock");
    appendSection("Privacy");
    buildSwitchRow(SettingsSwitch::Gai, "Anonymous usage statistics");
    buildButtonRows();
    buildSyncFolderRow();

    // Each show loads the stored values.
    connections_.push_back(root_.signal_map().connect([this] { controller_.willAppear(); }));
    // Leaving the page while typing still stores the start page.
    connections_.push_back(root_.signal_unmap().connect([this] { endEditing(); }));
}

// Disconnecting first means no handler runs on a half-destroyed page. The GLib handlers carry this
// as raw data, so they must go while the page exists.
SettingsPage::~SettingsPage() {
    for (sigc::connection& connection : connections_)
        connection.disconnect();
    for (SwitchRow& row : switches_)
        row.changed.disconnect();
    for (Segment& segment : interval_)
        segment.toggled.disconnect();
    if (delegate_) {
        g_signal_handler_disconnect(delegate_, insertHandler_);
        g_signal_handler_disconnect(delegate_, deleteHandler_);
    }
}

// --- building ------------------------------------------------------------------

Gtk::Label& SettingsPage::appendSection(const char* caption) {
    auto label = std::make_unique<Gtk::Label>();
    // The caption goes in unescaped, so it must be valid markup text. Every caller here passes a
    // plain literal.
    label->set_markup(std::string("<b>") + caption + "</b>");
    label->set_halign(Gtk::Align::START);
    label->set_margin_top(kRowSpacing);
    content_.append(*label);
    // Moving the unique_ptr leaves the label where it is, so this reference stays valid.
    Gtk::Label& shown = *label;
    decorations_.push_back(std::move(label));
    return shown;
}

void SettingsPage::appendRow(const char* caption, Gtk::Widget& control) {
    auto row = std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL, kRowSpacing);
    auto label = std::make_unique<Gtk::Label>(caption);
    label->set_halign(Gtk::Align::START);
    label->set_hexpand(true);
    label->set_wrap(true);
    control.set_valign(Gtk::Align::CENTER);
    row->append(*label);
    row->append(control);
    setLabelledBy(control, *label);
    content_.append(*row);
    decorations_.push_back(std::move(label));
    decorations_.push_back(std::move(row));
}

void SettingsPage::buildHomepageRows() {
    // The section caption also serves as the entry's label.
    setLabelledBy(homepage_, appendSection("Start page"));
    homepage_.set_hexpand(true);
    homepage_.set_input_purpose(Gtk::InputPurpose::URL);
    homepage_.set_icon_from_icon_name("edit-clear-symbolic", Gtk::Entry::IconPosition::SECONDARY);
    homepage_.set_icon_tooltip_text("Clear", Gtk::Entry::IconPosition::SECONDARY);
    content_.append(homepage_);

    // In GTK4, insert-text and delete-text are emitted on the entry's inner text delegate, not on
    // the entry.
    delegate_ = gtk_editable_get_delegate(GTK_EDITABLE(homepage_.gobj()));
    insertHandler_ = g_signal_connect(
        delegate_, "insert-text",
        G_CALLBACK(+[](GtkEditable* editable, const char* text, int length, int* position, gpointer self) {
            // A length of -1 means the text is NUL-terminated. Otherwise the length counts bytes.
            std::string replacement = length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
            // A negative position is the end of the text.
            const int at = *position < 0 ? static_cast<int>(g_utf8_strlen(gtk_editable_get_text(editable), -1))
                                         : *position;
            // Length 0: an insertion replaces nothing at the caret.
            static_cast<SettingsPage*>(self)->vetoChange(editable, "insert-text", at, 0, replacement);
        }),
        this);
    deleteHandler_ = g_signal_connect(
        delegate_, "delete-text", G_CALLBACK(+[](GtkEditable* editable, int start, int end, gpointer self) {
            // An end of -1 means the end of the text. For example, start 4 and end -1 on a
            // 9-character text give a length of 5.
            if (end < 0)
                end = static_cast<int>(g_utf8_strlen(gtk_editable_get_text(editable), -1));
            static_cast<SettingsPage*>(self)->vetoChange(editable, "delete-text", start, end - start, "");
        }),
        this);

    // Only the secondary icon, the clear icon set above, clears the field.
    connections_.push_back(homepage_.signal_icon_press().connect([this](Gtk::Entry::IconPosition position) {
        if (position == Gtk::Entry::IconPosition::SECONDARY)
            controller_.homepageClearPressed();
    }));
    connections_.push_back(homepage_.signal_activate().connect([this] { controller_.homepageReturnPressed(); }));
    auto focus = Gtk::EventControllerFocus::create();
    connections_.push_back(focus->signal_enter().connect([this] { editing_ = true; }));
    connections_.push_back(focus->signal_leave().connect([this] { endEditing(); }));
    // The page focuses the field by itself when shown: only a change made
    // while editing is stored when editing ends.
    homepageChanged_ = homepage_.signal_changed().connect([this] { edited_ = true; });
    // Kept separately so setQuiet can block it, and also in connections_ so the destructor
    // disconnects it.
    connections_.push_back(homepageChanged_);
    homepage_.add_controller(focus);

    homepageButtons_.set_spacing(kRowSpacing / 2);
    homepageButtons_.set_halign(Gtk::Align::END);
    homepageButtons_.append(setCurrentPage_);
    homepageButtons_.append(restoreDefault_);
    content_.append(homepageButtons_);
    connections_.push_back(setCurrentPage_.signal_clicked().connect([this] { controller_.setCurrentPageAsHomepage(); }));
    connections_.push_back(restoreDefault_.signal_clicked().connect([this] { controller_.restoreDefaultHomepage(); }));
}

void SettingsPage::buildSwitchRow(SettingsSwitch which, const char* caption) {
    // The enum value indexes a six-entry array, so SettingsSwitch values must stay below 6.
    SwitchRow& row = switches_[static_cast<size_t>(which)];
    row.changed = row.widget.property_active().signal_changed().connect(
        [this, which] { controller_.switchChanged(which, switches_[static_cast<size_t>(which)].widget.get_active()); });
    appendRow(caption, row.widget);
}

void SettingsPage::buildIntervalRow() {
    intervalBox_.add_css_class("linked");
    for (size_t index = 0; index < interval_.size(); ++index) {
        Segment& segment = interval_[index];
        segment.widget.set_label(kSegmentTitles[index]);
        // Segments 1 and 2 join segment 0's group, so only one can be active. Toggling then fires
        // for both the button turned off and the one turned on.
        if (index > 0)
            segment.widget.set_group(interval_[0].widget);
        segment.toggled = segment.widget.signal_toggled().connect([this, index] {
            // The button that became active speaks for the group.
            if (interval_[index].widget.get_active())
                controller_.intervalSegmentChosen(static_cast<int>(index));
        });
        intervalBox_.append(segment.widget);
    }
    // As the screen starts before anything is loaded.
    {
        // Blocked so this default does not reach the controller as a choice of segment 0.
        Quiet quiet(*this);
        interval_[0].widget.set_active(true);
    }
    appendRow("Skip step", intervalBox_);
}

void SettingsPage::buildButtonRows() {
    appendSection("Ad-Blocker lists");
    // setButtonBusy indexes these titles by SettingsButton value, so their order must follow that
    // enum.
    buttonTitles_ = {"Update Ad-Blocker", "Clear cache", "Delete cookies and data"};
    update_.set_label(buttonTitles_[0]);
    clearCache_.set_label(buttonTitles_[1]);
    deleteCookies_.set_label(buttonTitles_[2]);

    updateBox_.set_spacing(kRowSpacing / 2);
    version_.set_halign(Gtk::Align::START);
    version_.add_css_class("dim-label");
    // Hidden until setUpdateProgress gets a fraction.
    progress_.set_visible(false);
    updateBox_.append(update_);
    updateBox_.append(progress_);
    updateBox_.append(version_);
    content_.append(updateBox_);
    connections_.push_back(update_.signal_clicked().connect([this] { controller_.updateAdblocker(); }));

    appendSection("Website data");
    content_.append(clearCache_);
    content_.append(deleteCookies_);
    connections_.push_back(clearCache_.signal_clicked().connect([this] { controller_.clearCache(); }));
    connections_.push_back(deleteCookies_.signal_clicked().connect([this] { controller_.deleteCookies(); }));
}

void SettingsPage::buildSyncFolderRow() {
    appendSection("Sync folder");
    syncFolder_.set_halign(Gtk::Align::START);
    syncFolder_.set_hexpand(true);
    // Ellipsizing in the middle keeps both the start and the final folder of a long path visible.
    syncFolder_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    syncBox_.set_spacing(kRowSpacing);
    syncBox_.append(syncFolder_);
    syncBox_.append(chooseSyncFolder_);
    content_.append(syncBox_);
    connections_.push_back(chooseSyncFolder_.signal_clicked().connect([this] { chooseSyncFolder(); }));
}

// --- the controller's side --------------------------------------------------------

void SettingsPage::setQuiet(bool quiet) {
    for (SwitchRow& row : switches_)
        row.changed.block(quiet);
    for (Segment& segment : interval_)
        segment.toggled.block(quiet);
    homepageChanged_.block(quiet);
    // The GLib handlers need delegate_, which buildHomepageRows sets, so no Quiet may be made
    // before that step.
    if (quiet) {
        g_signal_handler_block(delegate_, insertHandler_);
        g_signal_handler_block(delegate_, deleteHandler_);
    } else {
        g_signal_handler_unblock(delegate_, insertHandler_);
        g_signal_handler_unblock(delegate_, deleteHandler_);
    }
}

void SettingsPage::setSwitch(SettingsSwitch which, bool on) {
    Quiet quiet(*this);
    // Without Quiet, the controller would receive its own value back as a user change.
    switches_[static_cast<size_t>(which)].widget.set_active(on);
}

void SettingsPage::selectIntervalSegment(int segment) {
    // Out-of-range values such as -1 or 3 are ignored, and the selection stays as it was.
    if (segment < 0 || segment >= static_cast<int>(interval_.size()))
        return;
    Quiet quiet(*this);
    interval_[static_cast<size_t>(segment)].widget.set_active(true);
}

void SettingsPage::setHomepageText(const std::string& text) {
    Quiet quiet(*this);
    // Quiet also blocks the delegate vetoes and homepageChanged_, so the controller's own text
    // skips the prefix check and does not set edited_. Position -1 puts the caret at the end.
    homepage_.set_text(text);
    homepage_.set_position(-1);
}

std::string SettingsPage::homepageText() const { return homepage_.get_text(); }

void SettingsPage::beginHomepageEditing() {
    editing_ = true;
    // Filled by a button: stored when editing ends, as if typed.
    edited_ = true;
    // Grabbing focus also makes the focus controller report entering the field.
    homepage_.grab_focus();
}

void SettingsPage::endHomepageEditing() {
    endEditing();
    // Unsetting focus triggers a focus leave, which calls endEditing again. That call returns
    // early because editing_ is already false.
    if (Gtk::Root* root = homepage_.get_root())
        root->unset_focus();
}

// The change is stored only when focus entered and the text changed. Focusing in and out without
// typing stores nothing.
void SettingsPage::endEditing() {
    if (!editing_)
        return;
    editing_ = false;
    if (!edited_)
        return;
    edited_ = false;
    controller_.homepageEditingEnded();
}

void SettingsPage::vetoChange(void* editable, const char* signal, int location, int length,
                              const std::string& replacement) {
    // Negative positions are refused before the casts to size_t. Stopping the emission leaves the
    // text unchanged.
    if (location < 0 || length < 0 ||
        !controller_.shouldChangeHomepage(static_cast<size_t>(location), static_cast<size_t>(length), replacement))
        g_signal_stop_emission_by_name(editable, signal);
}

void SettingsPage::setVersionText(const std::string& text) { version_.set_text(text); }

void SettingsPage::setSyncFolderText(const std::string& text) {
    // An empty path shows "None chosen".
    syncFolder_.set_text(text.empty() ? "None chosen" : text);
}

Gtk::Button& SettingsPage::button(SettingsButton which) {
    switch (which) {
    case SettingsButton::UpdateAdblocker:
        return update_;
    case SettingsButton::ClearCache:
        return clearCache_;
    case SettingsButton::DeleteCookies:
        return deleteCookies_;
    }
    // Reached only for a value outside the three cases.
    return update_;
}

void SettingsPage::setButtonBusy(SettingsButton which, std::optional<std::string> busyTitle) {
    Gtk::Button& target = button(which);
    // With a busy title, the button shows it and cannot be clicked. With nullopt, the button gets
    // its stored title back and becomes clickable again.
    target.set_label(busyTitle ? *busyTitle : buttonTitles_[static_cast<size_t>(which)]);
    target.set_sensitive(!busyTitle);
}

void SettingsPage::setUpdateProgress(std::optional<double> fraction) {
    // nullopt hides the bar, and a value shows it at that fraction, for example 0.4 fills two
    // fifths.
    progress_.set_visible(fraction.has_value());
    if (fraction)
        progress_.set_fraction(*fraction);
}

void SettingsPage::chooseSyncFolder() {
    constexpr auto kAction = Gtk::FileChooser::Action::SELECT_FOLDER;
    // The dialog is transient for the page's window when the page sits in one; otherwise it is
    // made without a parent.
    if (auto* parent = dynamic_cast<Gtk::Window*>(root_.get_root()))
        chooser_ = Gtk::FileChooserNative::create("Sync folder", *parent, kAction, "Select", "Cancel");
    else
        chooser_ = Gtk::FileChooserNative::create("Sync folder", kAction, "Select", "Cancel");
    chooser_->set_modal(true);
    chooser_->signal_response().connect([this](int response) {
        // The file is read before the reset, because chooser_ is null afterwards.
        const Glib::RefPtr<Gio::File> folder = chooser_->get_file();
        chooser_->hide();
        // Its dialog goes with it, as soon as it answered: a hidden window
        // among GTK's windows crashes the program when a screen reader asks
        // for a window that went.
        chooser_.reset();
        if (response == static_cast<int>(Gtk::ResponseType::ACCEPT) && folder) {
            std::string location = folder->get_path();
            // get_path is empty for a file with no local path, and the URI is passed instead.
            controller_.syncFolderChosen(location.empty() ? std::string(folder->get_uri()) : location);
        }
    });
    // show returns at once; the answer arrives through signal_response.
    chooser_->show();
}

} // namespace orbelle::ui::gtk
