#include "ui/gtk/GtkIdleInhibitor.h"

#include "app/base/AppLog.h"

#include <gtkmm/application.h>
#include <gtkmm/window.h>

namespace orbelle::ui::gtk {
namespace {
constexpr char kLogTag[] = "inhibit";
constexpr char kReason[] = "Orbelle keeps the screen on";
} // namespace

GtkIdleInhibitor::GtkIdleInhibitor(Gtk::Application& application, Gtk::Window& window)
    : application_(application), window_(window) {}

GtkIdleInhibitor::~GtkIdleInhibitor() {
    uninhibit();
}

void GtkIdleInhibitor::inhibit() {
    if (cookie_ != 0) {
        return;
    }
    cookie_ = application_.inhibit(window_, Gtk::Application::InhibitFlags::IDLE, kReason);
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
