#include "ui/gtk/MainWindow.h"

#include "app/base/AppLog.h"
#include "ui/gtk/Accessibility.h"
#include "ui/shell/WindowTitle.h"

#include <adwaita.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>

#include <vector>

namespace orbelle::ui::gtk {
namespace {
constexpr char kLogTag[] = "window";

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

// A stack page is an accessible of its own that leaving the window does not
// withdraw: a reader holding one walks on into the kept widgets below it, and
// GTK 4.8 cannot root an accessible that was read while out of a window. Each
// stack under root gets new pages, the same as the old ones.
void renewStackPages(GtkWidget* root) {
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
        renewStackPages(child);
    if (!GTK_IS_STACK(root))
        return;
    GtkStack* stack = GTK_STACK(root);
    struct Page {
        GtkWidget* child;
        char* name;
        char* title;
        char* icon;
        gboolean attention;
        gboolean underline;
    };
    std::vector<Page> pages;
    GtkWidget* shown = gtk_stack_get_visible_child(stack);
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
        Page page{g_object_ref(child), nullptr, nullptr, nullptr, FALSE, FALSE};
        g_object_get(gtk_stack_get_page(stack, child), "name", &page.name, "title", &page.title, "icon-name",
                     &page.icon, "needs-attention", &page.attention, "use-underline", &page.underline, nullptr);
        pages.push_back(page);
    }
    for (const Page& page : pages)
        gtk_stack_remove(stack, page.child);
    for (const Page& page : pages) {
        // A page without a name is added without one: naming it NULL again
        // clashes with the other unnamed pages.
        GtkStackPage* added = page.name ? gtk_stack_add_named(stack, page.child, page.name)
                                        : gtk_stack_add_child(stack, page.child);
        g_object_set(added, "title", page.title, "icon-name", page.icon, "needs-attention", page.attention,
                     "use-underline", page.underline, nullptr);
        g_free(page.name);
        g_free(page.title);
        g_free(page.icon);
    }
    if (shown)
        gtk_stack_set_visible_child(stack, shown);
    for (const Page& page : pages)
        g_object_unref(page.child);
}
} // namespace

MainWindow::MainWindow() {
    menuButton_.set_icon_name("open-menu-symbolic");
    setTooltipAndName(menuButton_, "Menu");
    menuButton_.set_action_name("app.toggle-menu");
    header_.pack_start(menuButton_);
    windowTitle_ = adw_window_title_new("", "");
    gtk_header_bar_set_title_widget(header_.gobj(), windowTitle_);
    updateTitle();

    menuPanel_.set_size_request(kMenuWidth, -1);
    menuPanel_.add_css_class("orbelle-menu");

    browserPlaceholder_.set_text("Browser");
    browserPlaceholder_.add_css_class("orbelle-page");
    browserPlaceholder_.set_hexpand(true);
    browserPlaceholder_.set_vexpand(true);
    pages_.set_hexpand(true);
    pages_.set_vexpand(true);
    pages_.set_transition_type(Gtk::StackTransitionType::CROSSFADE);
    setPage(app::Page::Browser, browserPlaceholder_);

    // A window too narrow for the menu beside the pages gets it over them,
    // and never grows for it.
    flap_ = adw_flap_new();
    AdwFlap* flap = ADW_FLAP(flap_);
    adw_flap_set_flap(flap, GTK_WIDGET(menuPanel_.gobj()));
    adw_flap_set_content(flap, GTK_WIDGET(pages_.gobj()));
    adw_flap_set_fold_policy(flap, ADW_FLAP_FOLD_POLICY_AUTO);
    adw_flap_set_transition_type(flap, ADW_FLAP_TRANSITION_TYPE_OVER);
    // Only the menu button (or a pick) opens and closes it.
    adw_flap_set_locked(flap, TRUE);
    adw_flap_set_reveal_flap(flap, FALSE);
    g_signal_connect_swapped(flap_, "notify::reveal-progress", G_CALLBACK(+[](MainWindow* self) {
                                 if (self->focusMenuWhenShown_ && self->menuOpen() &&
                                     self->menuPanel_.child_focus(Gtk::DirectionType::TAB_FORWARD))
                                     self->focusMenuWhenShown_ = false;
                             }),
                             this);
    gtk_overlay_set_child(overlay_.gobj(), flap_);
    overlay_.add_overlay(activity_.widget());

    // Focus that falls to nothing in the active window is a fault a keyboard
    // user cannot get out of; ORBELLE_TRACE_FOCUS=1 logs every move.
    traceFocus_ = g_strcmp0(g_getenv("ORBELLE_TRACE_FOCUS"), "1") == 0;
    makeWindow();
}

void MainWindow::makeWindow() {
    window_ = std::make_unique<Gtk::ApplicationWindow>();
    // A window of its own to a reader, whatever makes its accessible first:
    // the keyboard given back below, before the toplevel shows, made it with
    // the generic widget role, an unnamed filler that never shows.
    g_object_set(G_OBJECT(window_->gobj()), "accessible-role", GTK_ACCESSIBLE_ROLE_WINDOW, nullptr);
    window_->set_title("Orbelle");
    window_->set_icon_name("org.orbelle.Orbelle");
    window_->add_css_class("orbelle-main");
    window_->set_default_size(geometry_.width, geometry_.height);
    if (geometry_.maximized)
        window_->maximize();
    window_->set_titlebar(header_);
    window_->set_child(overlay_);
    // What the toolkit and the pages built has names a reader can say, each
    // time the window shows.
    window_->signal_map().connect([this] { nameUnnamedParts(GTK_WIDGET(window_->gobj())); });
    // The keyboard is back where it was when the last one closed.
    if (lastFocus_ && gtk_widget_is_ancestor(lastFocus_, GTK_WIDGET(window_->gobj())))
        gtk_root_set_focus(GTK_ROOT(window_->gobj()), lastFocus_);
    g_signal_connect_swapped(window_->gobj(), "notify::focus-widget", G_CALLBACK(+[](MainWindow* self) {
                                 self->focusMoved();
                             }),
                             this);
    window_->signal_close_request().connect(
        [this] {
            if (closeHandler_)
                return closeHandler_();
            closeWindow();
            return true;
        },
        false);

    // Before the focused widget: a button would take Space as a press.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            const auto modifiers = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                                   Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::SUPER_MASK;
            // The page's engine hands a Tab off its last (or first) element
            // back to the window after it moved the focus on itself: that
            // copy of the key would move it a second time.
            if ((keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab || keyval == GDK_KEY_ISO_Left_Tab) &&
                g_get_monotonic_time() - leftPageAt_ < kEngineTabEcho) {
                leftPageAt_ = 0;
                return true;
            }
            if (keyval != GDK_KEY_space || (state & modifiers) != Gdk::ModifierType{} || !spaceKey_)
                return false;
            return spaceKey_(keyboardFocus());
        },
        false);
    window_->add_controller(keys);
}

void MainWindow::present() {
    // A close not yet carried out is called off.
    closing_.disconnect();
    if (!window_) {
        makeWindow();
        APPLOGI("window made again");
        windowMade_.emit(*window_);
    }
    window_->present();
}

void MainWindow::closeWindow() {
    if (!window_ || closing_.connected())
        return;
    // Not from inside the toplevel's own signal; before anything else (a
    // reader's question) is answered.
    closing_ = Glib::signal_idle().connect(
        [this] {
            destroyWindow();
            return false;
        },
        Glib::PRIORITY_HIGH);
}

void MainWindow::destroyWindow() {
    if (!window_)
        return;
    geometry_ = geometry();
    focusCheck_.disconnect();
    g_signal_handlers_disconnect_by_data(window_->gobj(), this);
    g_clear_weak_pointer(&focusBeforeMenu_);
    // Ours: they leave the toplevel before it goes, once it is off screen
    // (a realized window's title bar is not taken without a warning).
    window_->set_visible(false);
    gtk_widget_unrealize(GTK_WIDGET(window_->gobj()));
    window_->unset_child();
    gtk_window_set_titlebar(GTK_WINDOW(window_->gobj()), nullptr);
    renewStackPages(GTK_WIDGET(overlay_.gobj()));
    gtk_window_destroy(GTK_WINDOW(window_->gobj()));
    window_.reset();
    APPLOGI("window destroyed: the pages are kept for its return");
}

SpaceKey::Focus MainWindow::keyboardFocus() const {
    if (!window_)
        return SpaceKey::Focus::Nothing;
    const GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(const_cast<GtkApplicationWindow*>(window_->gobj())));
    if (!focus)
        return SpaceKey::Focus::Nothing;
    // Known by name: only the browser layer includes the engine.
    const GType webView = g_type_from_name("WebKitWebView");
    if (g_object_get_data(G_OBJECT(focus), SpaceKey::kPressedBySpace))
        return SpaceKey::Focus::PressedControl;
    for (const GtkWidget* widget = focus; widget; widget = gtk_widget_get_parent(const_cast<GtkWidget*>(widget))) {
        if (GTK_IS_EDITABLE(widget))
            return SpaceKey::Focus::TextField;
        if (webView != 0 && g_type_is_a(G_OBJECT_TYPE(widget), webView))
            return SpaceKey::Focus::WebPage;
    }
    return SpaceKey::Focus::OtherWidget;
}

MainWindow::~MainWindow() {
    closing_.disconnect();
    destroyWindow();
    g_clear_weak_pointer(&lastFocus_);
    g_signal_handlers_disconnect_by_data(flap_, this);
    // Our widgets leave the flap before they go.
    adw_flap_set_flap(ADW_FLAP(flap_), nullptr);
    adw_flap_set_content(ADW_FLAP(flap_), nullptr);
}

void MainWindow::setPage(app::Page page, Gtk::Widget& widget) {
    auto found = pageWidgets_.find(page);
    if (found != pageWidgets_.end() && found->second->get_parent() == &pages_) {
        pages_.remove(*found->second);
    }
    widget.add_css_class("orbelle-page");
    nameUnnamedParts(widget.gobj(), WindowTitle::pageTitle(page));
    pageWidgets_[page] = &widget;
    // A page joins the window when it first shows, so that the first frame
    // styles and measures only the page on top.
    if (page == top_) {
        // The stack page's title is its name for a reader.
        pages_.add(widget, pageName(page), WindowTitle::pageTitle(page));
        pages_.set_visible_child(widget);
    }
}

void MainWindow::show(app::Page page) {
    if (auto window = pageWindows_.find(page); window != pageWindows_.end()) {
        window->second();
        return;
    }
    auto found = pageWidgets_.find(page);
    if (found == pageWidgets_.end()) {
        APPLOGW("no %s page yet: the window stays on %s", pageName(page), pageName(top_));
        return;
    }
    if (found->second->get_parent() != &pages_)
        pages_.add(*found->second, pageName(page), WindowTitle::pageTitle(page));
    pages_.set_visible_child(*found->second);
    top_ = page;
    updateTitle();
    if (topPageListener_)
        topPageListener_(page);
}

void MainWindow::applyGeometry(const WindowGeometry& geometry) {
    geometry_ = geometry;
    if (!window_)
        return;
    window_->set_default_size(geometry.width, geometry.height);
    if (geometry.maximized)
        window_->maximize();
}

WindowGeometry MainWindow::geometry() const {
    if (!window_)
        return geometry_;
    int width = 0;
    int height = 0;
    window_->get_default_size(width, height);
    return {width, height, window_->is_maximized()};
}

void MainWindow::setConnectedTv(const std::optional<std::string>& name) {
    if (name == connectedTv_)
        return;
    connectedTv_ = name;
    updateTitle();
}

void MainWindow::updateTitle() {
    const WindowTitle shown = WindowTitle::of(top_, connectedTv_);
    if (shown.title == title() && shown.subtitle == subtitle())
        return;
    adw_window_title_set_title(ADW_WINDOW_TITLE(windowTitle_), shown.title.c_str());
    adw_window_title_set_subtitle(ADW_WINDOW_TITLE(windowTitle_), shown.subtitle.c_str());
}

std::string MainWindow::title() const {
    const char* text = adw_window_title_get_title(ADW_WINDOW_TITLE(windowTitle_));
    return text ? text : "";
}

std::string MainWindow::subtitle() const {
    const char* text = adw_window_title_get_subtitle(ADW_WINDOW_TITLE(windowTitle_));
    return text ? text : "";
}

void MainWindow::toggleMenu() {
    revealMenu(!menuOpen());
}

void MainWindow::closeMenu(bool) {
    // The flap's own spring: the toolkit gives it no duration to skip.
    revealMenu(false);
}

void MainWindow::revealMenu(bool open) {
    if (open == menuOpen()) {
        return;
    }
    if (open) {
        g_set_weak_pointer(&focusBeforeMenu_, window_ ? gtk_root_get_focus(GTK_ROOT(window_->gobj())) : nullptr);
        adw_flap_set_reveal_flap(ADW_FLAP(flap_), TRUE);
        // A keyboard user lands in the menu they opened (a sliding menu
        // takes it once it shows).
        focusMenuWhenShown_ = !menuPanel_.child_focus(Gtk::DirectionType::TAB_FORWARD);
        APPLOGI("side menu opened");
        return;
    }
    focusMenuWhenShown_ = false;
    const bool hadFocus = menuHasFocus();
    adw_flap_set_reveal_flap(ADW_FLAP(flap_), FALSE);
    if (hadFocus) {
        // Never left on a hidden row: back where it was, or into the page.
        GtkWidget* back = focusBeforeMenu_;
        const Gtk::Widget* page = pages_.get_visible_child();
        const bool onShownPage = back && window_ && gtk_widget_is_ancestor(back, GTK_WIDGET(window_->gobj())) &&
                                 (!gtk_widget_is_ancestor(back, GTK_WIDGET(pages_.gobj())) ||
                                  (page && gtk_widget_is_ancestor(back, GTK_WIDGET(page->gobj()))));
        if (!(onShownPage && gtk_widget_is_visible(back) && gtk_widget_grab_focus(back)) &&
            !pages_.child_focus(Gtk::DirectionType::TAB_FORWARD))
            menuButton_.grab_focus();
    }
    g_clear_weak_pointer(&focusBeforeMenu_);
    APPLOGI("side menu closed");
}

void MainWindow::focusMoved() {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_->gobj()));
    const GType webView = g_type_from_name("WebKitWebView");
    auto inPage = [webView](GtkWidget* widget) {
        for (; widget && webView != 0; widget = gtk_widget_get_parent(widget)) {
            if (g_type_is_a(G_OBJECT_TYPE(widget), webView))
                return true;
        }
        return false;
    };
    leftPageAt_ = focus && inPage(lastFocus_) && !inPage(focus) ? g_get_monotonic_time() : 0;
    g_set_weak_pointer(&lastFocus_, focus);
    if (!focus) {
        // The window's chain starting again passes through nothing: only
        // nothing that stays is a fault.
        if (!focusCheck_.connected()) {
            focusCheck_ = Glib::signal_idle().connect([this] {
                if (window_ && !gtk_root_get_focus(GTK_ROOT(window_->gobj())) && window_->is_active() &&
                    window_->get_visible())
                    APPLOGW("keyboard focus on nothing in the active window");
                return false;
            });
        }
        return;
    }
    if (!traceFocus_)
        return;
    std::string what = G_OBJECT_TYPE_NAME(focus);
    char** classes = gtk_widget_get_css_classes(focus);
    for (char** name = classes; name && *name; ++name)
        what += std::string(" class=") + *name;
    g_strfreev(classes);
    if (GTK_IS_BUTTON(focus) && gtk_button_get_icon_name(GTK_BUTTON(focus)))
        what += std::string(" icon=") + gtk_button_get_icon_name(GTK_BUTTON(focus));
    else if (GTK_IS_BUTTON(focus) && gtk_button_get_label(GTK_BUTTON(focus)))
        what += std::string(" label=\"") + gtk_button_get_label(GTK_BUTTON(focus)) + "\"";
    if (const char* tip = gtk_widget_get_tooltip_text(focus))
        what += std::string(" tooltip=\"") + tip + "\"";
    std::string within;
    for (GtkWidget* parent = gtk_widget_get_parent(focus); parent; parent = gtk_widget_get_parent(parent)) {
        within += std::string(" < ") + G_OBJECT_TYPE_NAME(parent);
        char** parentClasses = gtk_widget_get_css_classes(parent);
        if (parentClasses && parentClasses[0])
            within += std::string(".") + parentClasses[0];
        g_strfreev(parentClasses);
    }
    APPLOGI("keyboard focus: %s%s", what.c_str(), within.c_str());
}

bool MainWindow::menuHasFocus() const {
    if (!window_)
        return false;
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(const_cast<GtkApplicationWindow*>(window_->gobj())));
    return focus && gtk_widget_is_ancestor(focus, GTK_WIDGET(const_cast<GtkBox*>(menuPanel_.gobj())));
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

void MainWindow::tell(const std::string& title, const std::string& message) {
    if (teller_)
        teller_(title, message);
}

bool MainWindow::menuOpen() const {
    return adw_flap_get_reveal_flap(ADW_FLAP(flap_));
}

bool MainWindow::menuOverlaysPages() const {
    return adw_flap_get_folded(ADW_FLAP(flap_));
}

} // namespace orbelle::ui::gtk
