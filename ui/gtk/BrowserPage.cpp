/*
 * Builds the browser page's widget tree and translates between it and the browser controller. The
 * constructor makes one flat button per bar item, the address field with its clear icon, length
 * limit and focus tracking, the progress line and the frames button. It then adds a stack holding
 * the web view under an overlay and the revealed bottom bar, and puts them all in a vertical box.
 * User actions reach the controller through forward, which does nothing until setController is
 * called, and the controller's state comes back through the BrowserView overrides. Every signal
 * connection is kept in connections_ so the destructor can cut them before the widgets go.
 */
#include "ui/gtk/BrowserPage.h"

#include "app/base/Localization.h"
#include "browser/WebKitView.h"
#include "ui/browser/screen/BrowserController.h"
#include "ui/gtk/Accessibility.h"

#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/entrybuffer.h>
#include <gtkmm/window.h>

namespace orbelle::ui::gtk {
namespace {
// What a reader calls the view of the page.
constexpr char kWebPage[] = "Web page";

// Keeps the default typing limit equal to the toolkit entry's capacity.
static_assert(BrowserPage::kFieldCapacity == GTK_ENTRY_BUFFER_MAX_SIZE);

// A dynamic_cast to a reference, so a WebView that is not a WebKitView throws std::bad_cast
// instead of yielding null.
browser::WebKitView& webKitView(WebView& view) {
    return dynamic_cast<browser::WebKitView&>(view);
}

} // namespace

// Delegates with the default limits, letting typing fill the whole entry capacity.
BrowserPage::BrowserPage(Gtk::Widget& mainView) : BrowserPage(mainView, Limits{}) {}

BrowserPage::BrowserPage(Gtk::Widget& mainView, Limits limits) : mainView_(mainView), limits_(limits) {
    root_.add_css_class("orbelle-browser");
    barBox_.add_css_class("orbelle-browser-bar");
    barBox_.set_spacing(2);

    // The window's header bar has the one menu button.
    makeButton(BarItem::Back, "go-previous-symbolic", "Back", &BrowserController::goBack);
    makeButton(BarItem::Forward, "go-next-symbolic", "Forward", &BrowserController::goForward);
    makeButton(BarItem::Home, "go-home-symbolic", "Home", &BrowserController::goHome);
    // The bookmarks popover, attached to it, is its one answer (as on a tablet).
    makeButton(BarItem::Bookmarks, "user-bookmarks-symbolic", "Bookmarks", nullptr);
    makeButton(BarItem::Stop, "process-stop-symbolic", "Stop", &BrowserController::stop);
    makeButton(BarItem::Reload, "view-refresh-symbolic", "Reload", &BrowserController::reload);
    makeButton(BarItem::Search, "system-search-symbolic", "Search", &BrowserController::search);
    makeButton(BarItem::Cancel, "window-close-symbolic", "Cancel", &BrowserController::cancel);
    // The cast engineer connects these two (choosing a TV, the "no TV" notice).
    makeButton(BarItem::Cast, "video-display-symbolic", "Cast", nullptr);
    makeButton(BarItem::CastNone, "video-display-symbolic", "No TV found", nullptr);
    // CastNone shares the Cast icon; this class lets the style sheet tell the two apart.
    buttons_.at(BarItem::CastNone).add_css_class("orbelle-cast-none");
    bookmarksButton().set_sensitive(false);

    entry_.set_placeholder_text(app::tr("Keyword or Website"));
    // A placeholder is no name: it goes once something is typed.
    setAccessibleName(entry_, app::tr("Keyword or Website"));
    entry_.set_hexpand(true);
    entry_.add_css_class("orbelle-address");
    entry_.set_icon_from_icon_name("edit-clear-symbolic", Gtk::Entry::IconPosition::SECONDARY);
    // The secondary clear icon empties the field without telling the controller.
    connections_.push_back(entry_.signal_icon_release().connect([this](Gtk::Entry::IconPosition) {
        entry_.set_text("");
    }));
    connections_.push_back(entry_.signal_activate().connect([this] {
        forward(&BrowserController::textFieldShouldReturn);
    }));
    // The entry's delegate text widget emits insert-text for typing and pasting. Connecting with
    // after set to false runs the check before the default handler, so stopping the emission keeps
    // the text out.
    entryText_ = Glib::wrap(GTK_TEXT(gtk_editable_get_delegate(GTK_EDITABLE(entry_.gobj()))));
    connections_.push_back(entryText_->signal_insert_text().connect(
        [this](const Glib::ustring& inserted, int*) { limitTypedAddress(inserted); }, false));
    // Focus entering or leaving the field sets editing_, which setAddressFocus reads, and tells
    // the controller that editing began or ended.
    auto focus = Gtk::EventControllerFocus::create();
    connections_.push_back(focus->signal_enter().connect([this] {
        editing_ = true;
        forward(&BrowserController::textFieldDidBeginEditing);
    }));
    connections_.push_back(focus->signal_leave().connect([this] {
        editing_ = false;
        forward(&BrowserController::textFieldDidEndEditing);
    }));
    entry_.add_controller(focus);

    barBox_.append(left_);
    barBox_.append(entry_);
    barBox_.append(right_);

    progress_.add_css_class("orbelle-progress");
    progress_.set_fraction(0);
    progress_.set_opacity(0);
    setAccessibleName(progress_, app::tr("Loading"));

    framesButton_.set_label(app::tr(kFramesTitle));
    framesButton_.add_css_class("orbelle-frames");
    framesButton_.set_visible(false);
    connections_.push_back(framesButton_.signal_clicked().connect([this] {
        forward(&BrowserController::openFrameList);
    }));

    mainView_.set_hexpand(true);
    mainView_.set_vexpand(true);
    setAccessibleName(mainView_, app::tr(kWebPage));
    pageStack_.add(mainView_, "page", app::tr(kWebPage));
    pageStack_.set_visible_child(mainView_);
    pageStack_.set_hexpand(true);
    pageStack_.set_vexpand(true);
    webArea_.set_child(pageStack_);
    webArea_.set_vexpand(true);

    bottomBar_.add_css_class("orbelle-bottom-bar");
    bottomRevealer_.set_child(bottomBar_);
    bottomRevealer_.set_transition_type(Gtk::RevealerTransitionType::SLIDE_UP);
    bottomRevealer_.set_reveal_child(true);

    root_.append(barBox_);
    root_.append(progress_);
    root_.append(framesButton_);
    root_.append(webArea_);
    root_.append(bottomRevealer_);
    // The root only has a window once realized, so size watching waits for realize.
    connections_.push_back(root_.signal_realize().connect([this] { watchWindowSize(); }));
}

// Connections are cut first because their handlers capture this. The main view belongs to the
// caller, so it is taken out of the stack rather than destroyed with the page.
BrowserPage::~BrowserPage() {
    for (sigc::connection& connection : connections_)
        connection.disconnect();
    webArea_.unset_child();
    pageStack_.remove(mainView_);
}

// Buttons live in buttons_ keyed by item. A null action leaves the click unconnected, so other
// code can wire it.
void BrowserPage::makeButton(BarItem item, const char* icon, const char* tooltip,
                             void (BrowserController::*action)()) {
    Gtk::Button& button = buttons_[item];
    button.set_icon_name(icon);
    setTooltipAndName(button, app::tr(tooltip));
    button.add_css_class("flat");
    if (action)
        connections_.push_back(button.signal_clicked().connect([this, action] { forward(action); }));
}

// Calls the action on the controller, or does nothing while no controller is set.
void BrowserPage::forward(void (BrowserController::*action)()) {
    if (controller_)
        (controller_->*action)();
}

// Without a window nothing is watched. Otherwise a change in either default size is reported to
// the controller as an orientation change.
void BrowserPage::watchWindowSize() {
    auto* window = dynamic_cast<Gtk::Window*>(root_.get_root());
    if (!window)
        return;
    auto changed = [this] { forward(&BrowserController::orientationChanged); };
    connections_.push_back(window->property_default_width().signal_changed().connect(changed));
    connections_.push_back(window->property_default_height().signal_changed().connect(changed));
}

// Both sides count characters. With 65530 characters in the field and a 10-character paste, 65540
// exceeds 65535, so the whole insert is stopped and the bell rings. Text the browser sets through
// setAddressText skips the check.
void BrowserPage::limitTypedAddress(const Glib::ustring& inserted) {
    if (settingAddress_ || entry_.get_buffer()->get_length() + inserted.size() <= limits_.typedAddressLength)
        return;
    // Refused whole: a cut address is worse than none.
    g_signal_stop_emission_by_name(entryText_->gobj(), "insert-text");
    entry_.error_bell();
}

std::string BrowserPage::addressText() const {
    return entry_.get_text();
}

// The flag lets limitTypedAddress pass text the browser puts in the field, whatever its length.
void BrowserPage::setAddressText(const std::string& text) {
    settingAddress_ = true;
    entry_.set_text(text);
    settingAddress_ = false;
}

// Unfocusing moves focus to the web view only while the field is being edited, so focus held
// elsewhere is left untouched.
void BrowserPage::setAddressFocus(bool focused) {
    if (focused) {
        entry_.grab_focus();
    } else if (editing_) {
        mainView_.grab_focus();
    }
}

void BrowserPage::selectWholeAddress() {
    // An end of -1 selects through the end of the text.
    entry_.select_region(0, -1);
}

// The animated flag is ignored. A value of 0.4 shows the line, while 0.0 and 1.0 hide it.
void BrowserPage::setProgress(double progress, bool) {
    progress_.set_fraction(progress);
    // The line shows while a page loads.
    progress_.set_opacity(progress < 1.0 && progress > 0.0 ? 1.0 : 0.0);
}

void BrowserPage::setBottomBarHidden(bool hidden) {
    bottomHidden_ = hidden;
    bottomRevealer_.set_reveal_child(!hidden);
}

// The first call always lays out, since barShown_ starts false; later calls with an unchanged bar
// do nothing. Every button is taken out of both sides, then the bar's items are appended in order.
// Items without a button are skipped, and buttons the bar does not list stay off it.
void BrowserPage::setNavigationBar(const NavigationBar& bar) {
    if (barShown_ && bar == bar_)
        return;
    barShown_ = true;
    bar_ = bar;
    for (auto& [item, button] : buttons_) {
        if (button.get_parent() == &left_)
            left_.remove(button);
        else if (button.get_parent() == &right_)
            right_.remove(button);
    }
    for (BarItem item : bar.left) {
        if (buttons_.contains(item))
            left_.append(buttons_.at(item));
    }
    for (BarItem item : bar.right) {
        if (buttons_.contains(item))
            right_.append(buttons_.at(item));
    }
    buttons_.at(BarItem::Back).set_sensitive(bar.backEnabled);
    buttons_.at(BarItem::Forward).set_sensitive(bar.forwardEnabled);
    // The address field stays on the start page too: a desktop window has
    // room for it, and Ctrl+L always finds it.
    entry_.set_size_request(-1, bar.fieldHeight);
}

void BrowserPage::setCastConnected(bool connected) {
    if (connected)
        castButton().add_css_class("orbelle-cast-connected");
    else
        castButton().remove_css_class("orbelle-cast-connected");
}

// Without a window the page counts as landscape. Before the window has a size, its width and
// height are 0, so its default size is used instead. A square counts as landscape; 800 by 600
// gives true, and 600 by 800 gives false.
bool BrowserPage::isLandscape() const {
    const auto* window = dynamic_cast<const Gtk::Window*>(root_.get_root());
    if (!window)
        return true;
    int width = window->get_width();
    int height = window->get_height();
    if (width <= 0 || height <= 0)
        window->get_default_size(width, height);
    return width >= height;
}

// A held pop-up is first taken out of the stack, since a widget has one parent, then laid over the
// web area so it covers the main view.
void BrowserPage::showPopup(WebView& popup) {
    Gtk::Widget& widget = webKitView(popup).widget();
    if (widget.get_parent() == &pageStack_)
        pageStack_.remove(widget);
    widget.set_hexpand(true);
    widget.set_vexpand(true);
    webArea_.add_overlay(widget);
}

// The pop-up leaves whichever holds it, the stack or the overlay; one with no parent is left as it
// is.
void BrowserPage::removePopup(WebView& popup) {
    Gtk::Widget& widget = webKitView(popup).widget();
    if (widget.get_parent() == &pageStack_)
        pageStack_.remove(widget);
    else if (widget.get_parent())
        webArea_.remove_overlay(widget);
}

// The pop-up goes into the stack below the main view, which stays the visible child, so it is kept
// unseen until showPopup.
void BrowserPage::holdPopup(WebView& popup) {
    Gtk::Widget& widget = webKitView(popup).widget();
    widget.set_hexpand(true);
    widget.set_vexpand(true);
    pageStack_.add(widget);
    pageStack_.set_visible_child(mainView_);
}

} // namespace orbelle::ui::gtk
