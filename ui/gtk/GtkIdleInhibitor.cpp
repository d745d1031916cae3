/*
 * Wraps the application's idle inhibit call. Inhibit asks once, naming the main window when there
 * is one, and keeps the returned cookie; uninhibit hands that cookie back and clears it. The
 * destructor uninhibits, so no hold outlives the object. A zero cookie means no hold, whether none
 * was asked or the session refused.
 */
#include "ui/gtk/GtkIdleInhibitor.h"

#include "app/base/AppLog.h"
#include "ui/gtk/MainWindow.h"

#include <gtkmm/application.h>
#include <gtkmm/window.h>

namespace orbelle::ui::gtk {
namespace {
constexpr char kLogTag[] = "inhibit";
constexpr char kReason[] = "Orbelle keeps the screen on";
} // namespace

GtkIdleInhibitor::GtkIdleInhibitor(Gtk::Application& application, MainWindow& window)
    : application_(application), window_(window) {}

GtkIdleInhibitor::~GtkIdleInhibitor() {
    uninhibit();
}

void GtkIdleInhibitor::inhibit() {
    // A second inhibit while one is held does nothing, so holds never stack and a single uninhibit
    // releases it.
    if (cookie_ != 0) {
        return;
    }
    // The window the session names as the reason, while there is one.
    Gtk::ApplicationWindow* window = window_.window();
    cookie_ = gtk_application_inhibit(application_.gobj(), window ? GTK_WINDOW(window->gobj()) : nullptr,
                                      GTK_APPLICATION_INHIBIT_IDLE, kReason);
    if (cookie_ == 0) {
        APPLOGI("idle inhibit refused: the session keeps its idle timer");
    }
}

void GtkIdleInhibitor::uninhibit() {
    if (cookie_ == 0) {
        return;
    }
    application_.uninhibit(cookie_);
    cookie_ = 0;
}

} // namespace orbelle::ui::gtk
