#pragma once

#include "app/shell/Lifecycle.h"
#include "ui/gtk/LogindSleepWatch.h"

#include <sigc++/connection.h>

#include <chrono>
#include <functional>

namespace Gtk {
class Application;
} // namespace Gtk

namespace orbelle::ui::gtk {

class MainWindow;

// What "background" means for a desktop window, told to the application's
// Lifecycle. Minimising and focus loss are not background.
// - Window closed with a video on the TV: the window goes (its pages are
//   kept) and the background timer runs without a time limit. The
//   application is held as long as the adapter lives: it ends only
//   through quit.
// - Window closed without one: the Lifecycle lets the browser go (or closes
//   the player search), stops the servers, and the application quits.
// - The background task ends while the window is closed: the application quits.
// - Activated while in the background: the window is made again, in front
//   and active.
// - logind PrepareForSleep(true): background with no time left, under a
//   delay inhibitor released once the Lifecycle has run; (false): front.
class LifecycleAdapter : public app::Lifecycle::BackgroundTask {
public:
    // quit runs the application's one shutdown path.
    LifecycleAdapter(Gtk::Application& application, MainWindow& window, app::Lifecycle& lifecycle,
                     std::function<void()> quit);
    ~LifecycleAdapter();
    LifecycleAdapter(const LifecycleAdapter&) = delete;
    LifecycleAdapter& operator=(const LifecycleAdapter&) = delete;

    // The application was activated (a launcher, a second plain `orbelle`).
    void activated();
    // Sleep notices, from logind or a test.
    void prepareForSleep(bool sleeping);

    // Lifecycle::BackgroundTask
    void begin() override;
    void end() override;
    std::chrono::duration<double> timeRemaining() const override;

private:
    bool onCloseRequest();
    void toFront();

    Gtk::Application& application_;
    MainWindow& window_;
    app::Lifecycle& lifecycle_;
    std::function<void()> quit_;
    bool hidden_ = false;
    bool asleep_ = false;
    // The background began because of sleep (and ends on waking).
    bool backgroundForSleep_ = false;
    LogindSleepWatch sleepWatch_;
};

} // namespace orbelle::ui::gtk
