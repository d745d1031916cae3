#pragma once

#include "app/base/Navigator.h"
#include "ui/gtk/GtkActivityOverlay.h"

#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/revealer.h>
#include <gtkmm/stack.h>

#include <functional>
#include <map>

namespace orbelle::ui::gtk {

// The application window: the side-menu container. A 200 px menu panel in a
// revealer beside a stack of pages, a menu button in the header bar, and
// the activity overlay above the pages. Until the browser registers its
// page, the browser page is a placeholder.
class MainWindow : public app::Navigator {
public:
    static constexpr int kMenuWidth = 200;
    static constexpr int kDefaultWidth = 1100;
    static constexpr int kDefaultHeight = 760;

    MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    Gtk::ApplicationWindow& window() { return window_; }
    GtkActivityOverlay& activityOverlay() { return activity_; }
    // The panel the side menu fills.
    Gtk::Box& menuPanel() { return menuPanel_; }
    // Puts a screen's widget in place of a page (the browser page's
    // placeholder included).
    void setPage(app::Page page, Gtk::Widget& widget);

    // Navigator
    void show(app::Page page) override;
    app::Page top() const override { return top_; }
    void toggleMenu() override;
    void closeMenu(bool animated) override;
    void presentIntro() override;
    void takeHandedOver(app::Page page) override;
    // Who gives a page what was handed over (the application, which knows
    // the screens); until set, nothing is taken.
    void setHandOverTaker(std::function<void(app::Page)> take) { handOverTaker_ = std::move(take); }
    // Who presents the introduction (the application, which knows the
    // delegate); until set, presentIntro does nothing.
    void setIntroPresenter(std::function<void()> present) { introPresenter_ = std::move(present); }
    bool menuOpen() const;

private:
    Gtk::ApplicationWindow window_;
    Gtk::HeaderBar header_;
    Gtk::Button menuButton_;
    Gtk::Overlay overlay_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL};
    Gtk::Revealer revealer_;
    Gtk::Box menuPanel_{Gtk::Orientation::VERTICAL};
    Gtk::Stack pages_;
    Gtk::Label browserPlaceholder_;
    GtkActivityOverlay activity_;
    std::map<app::Page, Gtk::Widget*> pageWidgets_;
    app::Page top_ = app::Page::Browser;
    std::function<void()> introPresenter_;
    std::function<void(app::Page)> handOverTaker_;
};

} // namespace orbelle::ui::gtk
