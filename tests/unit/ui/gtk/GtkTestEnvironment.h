#pragma once

#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/widget.h>

#include <chrono>
#include <string>
#include <thread>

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

// Runs the main loop until the condition holds (at most 20 s).
template <typename Condition>
bool spinUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// What the toolkit's test context (GTK_A11Y=test) finds wrong with a
// widget's accessible name or its labelled-by relation; empty when right.
inline std::string accessibleNameProblem(Gtk::Widget& widget, const char* name) {
    char* problem =
        gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name);
    const std::string text = problem ? problem : "";
    g_free(problem);
    return text;
}

inline std::string labelledByProblem(Gtk::Widget& widget, Gtk::Widget& label) {
    char* problem = gtk_test_accessible_check_relation(GTK_ACCESSIBLE(widget.gobj()),
                                                       GTK_ACCESSIBLE_RELATION_LABELLED_BY, label.gobj(), nullptr);
    const std::string text = problem ? problem : "";
    g_free(problem);
    return text;
}

} // namespace orbelletest
