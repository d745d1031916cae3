#pragma once

#include "app/base/Navigator.h"
#include "ui/shell/SpaceKey.h"
#include "ui/shell/WindowGeometry.h"
#include "ui/gtk/GtkActivityOverlay.h"

#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stack.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace orbelle::ui::gtk {

// The application window: the side-menu container. A 200 px menu panel
// beside a stack of pages (over them when the window is too narrow for
// both), one header bar with the window's one
// menu button and a title naming the page on top and the connected TV, and
// the activity overlay above the pages. Until the browser registers its
// page, the browser page is a placeholder.
//
// The toplevel around them is destroyed when the window closes during a
// cast and made again when the user comes back: a hidden toplevel kept
// among GTK's windows crashes the program when a screen reader asks for a
// window past the shown ones. The pages, the header, the menu and their
// state (the web view with its history) stay unparented in between, and
// the new toplevel takes the old one's size and focus.
class MainWindow : public app::Navigator {
public:
    static constexpr int kMenuWidth = 200;
    static constexpr int kDefaultWidth = 1100;
    static constexpr int kDefaultHeight = 760;

    MainWindow();
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The toplevel while there is one (none while closed).
    Gtk::ApplicationWindow* window() { return window_.get(); }
    // Told of each toplevel made after the first (made with the object).
    sigc::signal<void(Gtk::ApplicationWindow&)>& signalWindowMade() { return windowMade_; }
    // Asked when the user closes the toplevel; answers whether it handled
    // the close (none set: the toplevel goes as closeWindow).
    void setCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }
    // Makes the toplevel again when it went, and presents it.
    void present();
    // The toplevel goes (once the signal under way is over); the pages stay
    // for its return.
    void closeWindow();
    GtkActivityOverlay& activityOverlay() { return activity_; }
    // The panel the side menu fills.
    Gtk::Box& menuPanel() { return menuPanel_; }
    // Puts a screen's widget in place of a page (the browser page's
    // placeholder included).
    void setPage(app::Page page, Gtk::Widget& widget);

    // Before the window is first shown; each later toplevel takes the size
    // the last one had.
    void applyGeometry(const WindowGeometry& geometry);
    // Its size when not maximised, and whether it is (while closed: as it
    // was closed).
    WindowGeometry geometry() const;
    // A page that is a window of its own (About): showing it presents
    // the window, and the page on top stays.
    void setPageWindow(app::Page page, std::function<void()> present) { pageWindows_[page] = std::move(present); }

    // Navigator
    void show(app::Page page) override;
    app::Page top() const override { return top_; }
    void toggleMenu() override;
    void closeMenu(bool animated) override;
    void presentIntro() override;
    void takeHandedOver(app::Page page) override;
    void tell(const std::string& title, const std::string& message) override;
    // Who shows those messages (the application, which holds the alerts);
    // until set, they are only logged.
    void setTeller(std::function<void(const std::string&, const std::string&)> tell) { teller_ = std::move(tell); }
    // Who gives a page what was handed over (the application, which knows
    // the screens); until set, nothing is taken.
    void setHandOverTaker(std::function<void(app::Page)> take) { handOverTaker_ = std::move(take); }
    // Who presents the introduction (the application, which knows the
    // delegate); until set, presentIntro does nothing.
    void setIntroPresenter(std::function<void()> present) { introPresenter_ = std::move(present); }
    bool menuOpen() const;
    // The keyboard is in the side menu (Escape then closes it).
    bool menuHasFocus() const;
    // The menu lies over the pages instead of beside them.
    bool menuOverlaysPages() const;
    // Told each time a page comes on top (the menu marks it).
    void setTopPageListener(std::function<void(app::Page)> listener) { topPageListener_ = std::move(listener); }
    // Space pressed anywhere in the window, with where the keyboard is; it
    // answers whether it used the key (else the focused widget gets it).
    void setSpaceKeyHandler(std::function<bool(SpaceKey::Focus)> handler) { spaceKey_ = std::move(handler); }
    SpaceKey::Focus keyboardFocus() const;
    // The TV's name while one is connected; the header's subtitle says it.
    void setConnectedTv(const std::optional<std::string>& name);
    std::string title() const;
    std::string subtitle() const;

private:
    void makeWindow();
    void destroyWindow();
    void updateTitle();
    void revealMenu(bool open);
    void focusMoved();


    std::unique_ptr<Gtk::ApplicationWindow> window_;
    WindowGeometry geometry_{kDefaultWidth, kDefaultHeight, false};
    sigc::signal<void(Gtk::ApplicationWindow&)> windowMade_;
    std::function<bool()> closeHandler_;
    sigc::connection closing_;
    Gtk::HeaderBar header_;
    Gtk::Button menuButton_;
    // An AdwWindowTitle, owned by the header bar.
    GtkWidget* windowTitle_ = nullptr;
    std::optional<std::string> connectedTv_;
    Gtk::Overlay overlay_;
    // An AdwFlap (menu panel, pages), owned by the overlay.
    GtkWidget* flap_ = nullptr;
    Gtk::Box menuPanel_{Gtk::Orientation::VERTICAL};
    Gtk::Stack pages_;
    Gtk::Label browserPlaceholder_;
    GtkActivityOverlay activity_;
    std::map<app::Page, Gtk::Widget*> pageWidgets_;
    std::map<app::Page, std::function<void()>> pageWindows_;
    app::Page top_ = app::Page::Browser;
    std::function<void()> introPresenter_;
    std::function<void(app::Page)> handOverTaker_;
    std::function<void(const std::string&, const std::string&)> teller_;
    std::function<bool(SpaceKey::Focus)> spaceKey_;
    std::function<void(app::Page)> topPageListener_;
    // Where the keyboard was when the menu opened (weak: it may go).
    GtkWidget* focusBeforeMenu_ = nullptr;
    // The menu opened by key takes the focus once it slides into view.
    bool focusMenuWhenShown_ = false;
    bool traceFocus_ = false;
    sigc::connection focusCheck_;
    // Where the keyboard last was (weak), and when it last left a page.
    GtkWidget* lastFocus_ = nullptr;
    gint64 leftPageAt_ = 0;
    static constexpr gint64 kEngineTabEcho = 50 * 1000;
};

} // namespace orbelle::ui::gtk
