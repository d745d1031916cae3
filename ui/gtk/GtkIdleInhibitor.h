#pragma once

#include "app/base/IdleInhibitor.h"

namespace Gtk {
class Application;
} // namespace Gtk

namespace orbelle::ui::gtk {

class MainWindow;

// Keeps the session from idling through the application's inhibit call;
// the cookie is kept until uninhibit. A refused inhibit (cookie 0) is
// logged and leaves nothing to release.
class GtkIdleInhibitor : public app::IdleInhibitor {
public:
    GtkIdleInhibitor(Gtk::Application& application, MainWindow& window);
    ~GtkIdleInhibitor() override;
    GtkIdleInhibitor(const GtkIdleInhibitor&) = delete;
    GtkIdleInhibitor& operator=(const GtkIdleInhibitor&) = delete;

    void inhibit() override;
    void uninhibit() override;
    bool inhibited() const { return cookie_ != 0; }

private:
    Gtk::Application& application_;
    MainWindow& window_;
    unsigned cookie_ = 0;
};

} // namespace orbelle::ui::gtk
