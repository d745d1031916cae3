#include "ui/gtk/MainWindow.h"

#include "app/base/AppLog.h"

namespace orbelle::ui::gtk {
namespace {
constexpr char kLogTag[] = "window";
constexpr unsigned kMenuSlideMs = 250;

const char* pageName(app::Page page) {
    switch (page) {
    case app::Page::Browser:
        return "browser";
    case app::Page::Settings:
        return "settings";
    case app::Page::Bookmarks:
        return "bookmarks";
    case app::Page::LocalMedia:
        return "local-media";
    case app::Page::About:
        return "about";
    case app::Page::RelatedApps:
        return "related-apps";
    }
    return "unknown";
}
} // namespace

MainWindow::MainWindow() {
    window_.set_title("Orbelle");
    window_.set_icon_name("org.orbelle.Orbelle");
    window_.set_default_size(kDefaultWidth, kDefaultHeight);
    window_.add_css_class("orbelle-main");

    menuButton_.set_icon_name("open-menu-symbolic");
    menuButton_.set_tooltip_text("Menu");
    menuButton_.set_action_name("app.toggle-menu");
    header_.pack_start(menuButton_);
    window_.set_titlebar(header_);

    menuPanel_.set_size_request(kMenuWidth, -1);
    menuPanel_.add_css_class("orbelle-menu");
    revealer_.set_transition_type(Gtk::RevealerTransitionType::SLIDE_RIGHT);
    revealer_.set_transition_duration(kMenuSlideMs);
    revealer_.set_reveal_child(false);
    revealer_.set_child(menuPanel_);

    browserPlaceholder_.set_text("Browser");
    browserPlaceholder_.add_css_class("orbelle-page");
    browserPlaceholder_.set_hexpand(true);
    browserPlaceholder_.set_vexpand(true);
    pages_.set_hexpand(true);
    pages_.set_vexpand(true);
    pages_.set_transition_type(Gtk::StackTransitionType::CROSSFADE);
    setPage(app::Page::Browser, browserPlaceholder_);

    row_.append(revealer_);
    row_.append(pages_);
    overlay_.set_child(row_);
    overlay_.add_overlay(activity_.widget());
    window_.set_child(overlay_);
}

void MainWindow::setPage(app::Page page, Gtk::Widget& widget) {
    auto found = pageWidgets_.find(page);
    if (found != pageWidgets_.end()) {
        pages_.remove(*found->second);
    }
    widget.add_css_class("orbelle-page");
    pages_.add(widget, pageName(page));
    pageWidgets_[page] = &widget;
    if (page == top_) {
        pages_.set_visible_child(widget);
    }
}

void MainWindow::show(app::Page page) {
    auto found = pageWidgets_.find(page);
    if (found == pageWidgets_.end()) {
        APPLOGW("no %s page yet: the window stays on %s", pageName(page), pageName(top_));
        return;
    }
    pages_.set_visible_child(*found->second);
    top_ = page;
}

void MainWindow::toggleMenu() {
    revealer_.set_reveal_child(!revealer_.get_reveal_child());
}

void MainWindow::closeMenu(bool animated) {
    if (animated) {
        revealer_.set_reveal_child(false);
        return;
    }
    revealer_.set_transition_duration(0);
    revealer_.set_reveal_child(false);
    revealer_.set_transition_duration(kMenuSlideMs);
}

void MainWindow::presentIntro() {
    if (introPresenter_) {
        introPresenter_();
    }
}

void MainWindow::takeHandedOver(app::Page page) {
    if (handOverTaker_)
        handOverTaker_(page);
}

bool MainWindow::menuOpen() const {
    return revealer_.get_reveal_child();
}

} // namespace orbelle::ui::gtk
