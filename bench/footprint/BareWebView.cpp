// The anchor of the footprint benchmark: what the web engine itself costs.
// One window, one WebKitWebView with the engine's defaults; each line read
// on standard input is an address to load, and "loaded ADDRESS" is printed
// when it has finished. End of input or SIGTERM ends it.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

struct Anchor {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    GMainLoop* loop = nullptr;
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
        g_main_loop_quit(anchor.loop);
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
    g_main_loop_quit(static_cast<Anchor*>(data)->loop);
    return G_SOURCE_REMOVE;
}

} // namespace

int main() {
    gtk_init();
    Anchor anchor;
    anchor.loop = g_main_loop_new(nullptr, FALSE);
    anchor.window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(anchor.window, "Bare web view");
    gtk_window_set_default_size(anchor.window, 1100, 760);
    anchor.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_signal_connect(anchor.view, "load-changed", G_CALLBACK(loadChanged), nullptr);
    gtk_window_set_child(anchor.window, GTK_WIDGET(anchor.view));
    gtk_window_present(anchor.window);
    g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), inputReady, &anchor);
    g_unix_signal_add(SIGTERM, terminate, &anchor);
    std::printf("ready\n");
    std::fflush(stdout);
    g_main_loop_run(anchor.loop);
    gtk_window_destroy(anchor.window);
    g_main_loop_unref(anchor.loop);
    return 0;
}
