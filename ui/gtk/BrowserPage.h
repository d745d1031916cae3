#pragma once

#include "ui/browser/screen/BrowserView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/revealer.h>
#include <gtkmm/stack.h>
#include <gtkmm/text.h>

#include <cstddef>
#include <map>
#include <vector>

namespace orbelle::ui {
class BrowserController;
}

namespace orbelle::ui::gtk {

// The browser page in the main window's stack: its bar (left items, the
// address field, right items), the 2-px progress line, the
// frames bar, the web view with its pop-up and toasts above it, and the
// bottom bar. Draws what the controller says and forwards the user's
// actions to it. Main thread only.
class BrowserPage final : public BrowserView {
public:
    static constexpr char kFramesTitle[] = "External Videos detected. Tap here to open video.";

    // The toolkit entry's capacity in characters.
    static constexpr std::size_t kFieldCapacity = 65535;

    struct Limits {
        // Characters typing or pasting may bring the address field to: the
        // most the toolkit's entry holds (it would cut a longer text
        // without a word); signed media addresses are often far longer
        // than a page's.
        std::size_t typedAddressLength = kFieldCapacity;
    };

    explicit BrowserPage(Gtk::Widget& mainView);
    BrowserPage(Gtk::Widget& mainView, Limits limits);
    ~BrowserPage() override;
    BrowserPage(const BrowserPage&) = delete;
    BrowserPage& operator=(const BrowserPage&) = delete;

    Gtk::Widget& widget() { return root_; }
    // Set once, before the page is shown.
    void setController(BrowserController& controller) { controller_ = &controller; }
    // Overlays the page's web area (toasts).
    void addOverlay(Gtk::Widget& widget) { webArea_.add_overlay(widget); }

    // Insensitive until a bookmarks popover is attached; it pops up from
    // the button when the button is pressed.
    Gtk::Button& bookmarksButton() { return buttons_.at(BarItem::Bookmarks); }
    // The cast button (a TV is known) and the red one (none is).
    Gtk::Button& castButton() { return buttons_.at(BarItem::Cast); }
    Gtk::Button& castNoneButton() { return buttons_.at(BarItem::CastNone); }
    // Opens the page's frame list; shown through setFramesButtonVisible.
    Gtk::Button& framesButton() { return framesButton_; }
    // Holds the found-video list or the playback bar.
    Gtk::Box& bottomBar() { return bottomBar_; }
    int sliderWidth() const { return sliderWidth_; }
    const NavigationBar& navigationBar() const { return bar_; }
    Gtk::Entry& addressField() { return entry_; }

    // BrowserView
    std::string addressText() const override;
    void setAddressText(const std::string& text) override;
    void setAddressFocus(bool focused) override;
    void selectWholeAddress() override;
    void setProgress(double progress, bool animated) override;
    bool bottomBarHidden() const override { return bottomHidden_; }
    void setBottomBarHidden(bool hidden) override;
    void setNavigationBar(const NavigationBar& bar) override;
    void setSliderWidth(int width) override { sliderWidth_ = width; }
    void setFramesButtonVisible(bool visible) override { framesButton_.set_visible(visible); }
    void setCastConnected(bool connected) override;
    bool isLandscape() const override;
    void showPopup(WebView& popup) override;
    void removePopup(WebView& popup) override;
    void holdPopup(WebView& popup) override;

private:
    void makeButton(BarItem item, const char* icon, const char* tooltip, void (BrowserController::*action)());
    void forward(void (BrowserController::*action)());
    void watchWindowSize();
    void limitTypedAddress(const Glib::ustring& text);

    Gtk::Widget& mainView_;
    Limits limits_;
    BrowserController* controller_ = nullptr;
    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    Gtk::Box barBox_{Gtk::Orientation::HORIZONTAL};
    Gtk::Box left_{Gtk::Orientation::HORIZONTAL};
    Gtk::Entry entry_;
    // The entry's text widget: keys and pastes reach it.
    Gtk::Text* entryText_ = nullptr;
    Gtk::Box right_{Gtk::Orientation::HORIZONTAL};
    Gtk::ProgressBar progress_;
    Gtk::Button framesButton_;
    Gtk::Overlay webArea_;
    // The main view on top; a held pop-up lies unseen below it.
    Gtk::Stack pageStack_;
    Gtk::Revealer bottomRevealer_;
    // The found-video row above the playback bar.
    Gtk::Box bottomBar_{Gtk::Orientation::VERTICAL};
    std::map<BarItem, Gtk::Button> buttons_;
    NavigationBar bar_;
    bool barShown_ = false;
    bool bottomHidden_ = false;
    int sliderWidth_ = 0;
    bool editing_ = false;
    // The browser sets the field's text (not limited).
    bool settingAddress_ = false;
    std::vector<sigc::connection> connections_;
};

} // namespace orbelle::ui::gtk
