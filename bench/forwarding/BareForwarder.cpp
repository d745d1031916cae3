// The anchor of the forwarding benchmark: the least a GIO program does to
// take its arguments as files and hand them to its running instance. The
// primary instance holds itself until SIGTERM.

#include <glib-unix.h>
#include <giomm.h>

#include <csignal>

int main(int argc, char** argv) {
    Gio::init();
    auto application = Gio::Application::create("org.orbelle.BareForwarder", Gio::Application::Flags::HANDLES_OPEN);
    application->signal_startup().connect([&] { application->hold(); });
    application->signal_open().connect([](const Gio::Application::type_vec_files&, const Glib::ustring&) {});
    g_unix_signal_add(
        SIGTERM,
        [](gpointer app) -> gboolean {
            static_cast<Gio::Application*>(app)->release();
            return G_SOURCE_REMOVE;
        },
        application.get());
    return application->run(argc, argv);
}
