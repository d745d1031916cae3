/*
 * Helpers for the WebKitGTK tests, which run no GTK main loop of their own. spinUntil turns the
 * default main context by hand until a condition holds or time runs out, and spinFor and
 * waitForTitle are built on it. gtkApplication sets GTK up once per program, presentInWindow and
 * closeWindow put a view in a window and take it out again, and closedPort finds a loopback port
 * with no listener.
 */
#include "integration/browser/WebKitTestSupport.h"

#include "browser/WebKitView.h"

#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orbelletest {

Glib::RefPtr<Gtk::Application> gtkApplication(const std::string& applicationId) {
    // A function-local static: GTK is set up and the application made only on the first call;
    // later ids are ignored.
    static Glib::RefPtr<Gtk::Application> application = [&] {
        gtk_init();
        return Gtk::Application::create(applicationId, Gio::Application::Flags::NON_UNIQUE);
    }();
    return application;
}

bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the deadline, so one that already holds returns true at
    // once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        // Sleeps 2 ms only when no event is pending, so pending work runs without delay and an
        // idle wait does not busy-loop.
        if (!g_main_context_pending(nullptr))
            g_usleep(2000);
    }
    return true;
}

void spinFor(std::chrono::milliseconds span) {
    // The condition never holds, so this returns only once the span has passed.
    spinUntil([] { return false; }, span);
}

bool waitForTitle(orbelle::browser::WebKitView& view, const std::string& title, std::chrono::milliseconds limit) {
    // The title alone is not enough, because it can change while the page is still loading.
    return spinUntil([&] { return view.title() == title && !view.isLoading(); }, limit);
}

int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0, from the zeroed address, lets the kernel pick a free port; getsockname reads back
    // which one.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void presentInWindow(Gtk::Window& window, orbelle::browser::WebKitView& view) {
    window.set_default_size(800, 600);
    window.set_child(view.widget());
    window.present();
}

void closeWindow(Gtk::Window& window) {
    window.unset_child();
    window.destroy();
    // Destroying the window leaves events pending; this runs them until none are left.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

} // namespace orbelletest
