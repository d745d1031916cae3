/*
 * Builds a libadwaita about window on the first present and raises that same window while it stays
 * open. It fills in the name, icon, version line, description, developers, site, support address
 * and one legal section per kBuiltOn entry. A destroy handler clears window_, so a closed window
 * is rebuilt on the next present and the destructor destroys only a window that is still open.
 */
#include "ui/gtk/AboutWindow.h"

#include "app/base/AppLog.h"
#include "app/base/Localization.h"
#include "app/base/ProductAddresses.h"
#include "ui/gtk/Accessibility.h"
#include "ui/gtk/MainWindow.h"
#include "ui/intro/AboutController.h"

#include <adwaita.h>
#include <gtkmm/window.h>

namespace orbelle::ui::gtk {
namespace {
constexpr char kLogTag[] = "about";

// What the program is built on, with each one's licence.
struct Credit {
    const char* name;
    const char* copyright;
    GtkLicense license;
};
constexpr Credit kBuiltOn[] = {
    {"GTK and libadwaita", "The GNOME Project", GTK_LICENSE_LGPL_2_1},
    {"WebKitGTK", "The WebKitGTK Team", GTK_LICENSE_LGPL_2_1},
    {"Apache Thrift", "The Apache Software Foundation", GTK_LICENSE_APACHE_2_0},
    {"cpp-httplib", "Yuji Hirose", GTK_LICENSE_MIT_X11},
    {"JSON for Modern C++", "Niels Lohmann", GTK_LICENSE_MIT_X11},
};
} // namespace

AboutWindow::AboutWindow(MainWindow& parent, std::string shortVersion)
    : parent_(parent), shortVersion_(std::move(shortVersion)) {}

AboutWindow::~AboutWindow() {
    if (window_)
        gtk_window_destroy(GTK_WINDOW(window_));
}

void AboutWindow::present() {
    if (window_) {
        gtk_window_present(GTK_WINDOW(window_));
        return;
    }
    window_ = adw_about_window_new();
    AdwAboutWindow* about = ADW_ABOUT_WINDOW(window_);
    // Without a parent window it is still modal, only not tied to one.
    if (Gtk::ApplicationWindow* parent = parent_.window())
        gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(parent->gobj()));
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
    adw_about_window_set_application_name(about, "Orbelle");
    adw_about_window_set_application_icon(about, "org.orbelle.Orbelle");
    adw_about_window_set_version(about, AboutController::versionText(shortVersion_).c_str());
    adw_about_window_set_comments(about, app::tr(kDescription).c_str());
    adw_about_window_set_developer_name(about, kDevelopers);
    adw_about_window_set_website(about, app::product::siteBase().c_str());
    adw_about_window_set_support_url(about, app::product::supportAddress().c_str());
    // The libadwaita call reads this array up to its nullptr end.
    const char* developers[] = {kDevelopers, nullptr};
    adw_about_window_set_developers(about, developers);
    for (const Credit& credit : kBuiltOn)
        adw_about_window_add_legal_section(about, credit.name, credit.copyright, credit.license, nullptr);
    // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<AboutWindow*>(self)->window_ = nullptr;
                     }),
                     this);
    // Runs once all the content is set, so every part exists to be named, with the window's title,
    // if any, as context.
    nameUnnamedParts(window_);
    APPLOGI("about shown: %s", AboutController::versionText(shortVersion_).c_str());
    gtk_window_present(GTK_WINDOW(window_));
}

} // namespace orbelle::ui::gtk
