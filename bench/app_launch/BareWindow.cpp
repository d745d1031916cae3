// The anchor of the launch benchmark: the least a gtkmm program does to own
// its bus name and map a window. SIGTERM ends it.

#include <glib-unix.h>
#include <gtkmm.h>

#include <csignal>

int main(int argc, char** argv) {
    auto application = Gtk::Application::create("org.orbelle.BareWindow");
    Gtk::ApplicationWindow* window = nullptr;
    application->signal_activate().connect([&] {
        window = new Gtk::ApplicationWindow();
        window->set_title("Bare window");
        window->set_default_size(1100, 760);
        application->add_window(*window);
        window->present();
    });
    g_unix_signal_add(
        SIGTERM,
        [](gpointer app) -> gboolean {
            static_cast<Gtk::Application*>(app)->quit();
            return G_SOURCE_REMOVE;
        },
        application.get());
    return application->run(argc, argv);
}
