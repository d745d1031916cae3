// The anchor of the footprint and launch benchmarks: what the web engine
// itself costs. One application window owning its bus name
// (org.orbelle.BareWebView), one WebKitWebView with the engine's defaults.
// Given an address, it loads that at start; without one, each line read on
// standard input is an address to load, and "loaded ADDRESS" is printed
// when it has finished, end of input ending it. SIGTERM ends it.
//
// usage: bare_web_view [ADDRESS]

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

struct Anchor {
    GtkApplication* application = nullptr;
    WebKitWebView* view = nullptr;
    std::string startAddress;
    std::string pending;
};

void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) {
        std::printf("loaded %s\n", webkit_web_view_get_uri(view));
        std::fflush(stdout);
    }
}

gboolean inputReady(gint fd, GIOCondition, gpointer data) {
    auto& anchor = *static_cast<Anchor*>(data);
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
        g_application_quit(G_APPLICATION(anchor.application));
        return G_SOURCE_REMOVE;
    }
    anchor.pending.append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = anchor.pending.find('\n')) != std::string::npos;) {
        const std::string address = anchor.pending.substr(0, end);
        anchor.pending.erase(0, end + 1);
        if (!address.empty())
            webkit_web_view_load_uri(anchor.view, address.c_str());
    }
    return G_SOURCE_CONTINUE;
}

gboolean terminate(gpointer data) {
    g_application_quit(G_APPLICATION(static_cast<Anchor*>(data)->application));
    return G_SOURCE_REMOVE;
}

void activate(GtkApplication* application, gpointer data) {
    auto& anchor = *static_cast<Anchor*>(data);
    if (anchor.view)
        return;
    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(application));
    gtk_window_set_title(window, "Bare web view");
    gtk_window_set_default_size(window, 1100, 760);
    anchor.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_signal_connect(anchor.view, "load-changed", G_CALLBACK(loadChanged), nullptr);
    gtk_window_set_child(window, GTK_WIDGET(anchor.view));
    if (!anchor.startAddress.empty()) {
        webkit_web_view_load_uri(anchor.view, anchor.startAddress.c_str());
    } else {
        g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), inputReady, &anchor);
    }
    gtk_window_present(window);
    std::printf("ready\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    Anchor anchor;
    if (argc > 1)
        anchor.startAddress = argv[1];
    anchor.application = gtk_application_new("org.orbelle.BareWebView", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(anchor.application, "activate", G_CALLBACK(activate), &anchor);
    g_unix_signal_add(SIGTERM, terminate, &anchor);
    // The address is ours, not a file for the application to open.
    const int status = g_application_run(G_APPLICATION(anchor.application), 1, argv);
    g_object_unref(anchor.application);
    return status;
}
