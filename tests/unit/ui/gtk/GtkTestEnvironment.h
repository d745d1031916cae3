#pragma once

#include <gtk/gtk.h>
#include <gtkmm/application.h>

namespace orbelletest {

// GTK set up once per test program (the display comes from with_display.sh);
// the application object makes gtkmm wrap what GTK hands back.
inline Glib::RefPtr<Gtk::Application> gtkApplication() {
    static Glib::RefPtr<Gtk::Application> application = [] {
        gtk_init();
        return Gtk::Application::create("org.orbelle.UiTest", Gio::Application::Flags::NON_UNIQUE);
    }();
    return application;
}

// A base that sets GTK up before a fixture's widget members are made.
struct GtkInitialised {
    GtkInitialised() { gtkApplication(); }
};

// Runs what the main loop has pending.
inline void drainMainLoop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

} // namespace orbelletest
