#pragma once

#include <gtkmm/application.h>

#include <chrono>
#include <functional>
#include <string>

namespace Gtk {
class Window;
}

namespace orbelle::browser {
class WebKitView;
}

namespace orbelletest {

// The helpers the tests over real WebKitGTK share: the GTK application, the
// main loop driven by hand, the window a view shows in.

// How long a wait for WebKit may take before the test fails: every wait
// ends as soon as its condition holds, so only a hang reaches this, and a
// web process started on a heavily loaded machine may take many times its
// usual second or two. Each test's watchdog still bounds the whole test.
constexpr std::chrono::seconds kWebKitDeadline{90};

// The one GTK application of the test program, made (and GTK set up) on the
// first call under that call's id.
Glib::RefPtr<Gtk::Application> gtkApplication(const std::string& applicationId);

// Runs the main loop until the condition holds (true) or the time is up.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWebKitDeadline);

// Runs the main loop for a while: only where a test shows that something
// does not happen.
void spinFor(std::chrono::milliseconds span);

// Until the view has the title and is no longer loading.
bool waitForTitle(orbelle::browser::WebKitView& view, const std::string& title,
                  std::chrono::milliseconds limit = kWebKitDeadline);

// A loopback port nobody listens on (just released).
int closedPort();

// Shows the view as the window's only content.
void presentInWindow(Gtk::Window& window, orbelle::browser::WebKitView& view);
// Takes the view out, destroys the window and runs what that left pending.
void closeWindow(Gtk::Window& window);

} // namespace orbelletest
