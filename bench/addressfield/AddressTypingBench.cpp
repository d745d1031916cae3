// Typing a long address key by key: the time of a key near the start and
// near the end of 10,000, for the browser's address field and, as the
// anchor, the toolkit's own entry with nothing attached. Each key is laid
// out as on screen before the next (the window is shown, the main loop run).

#include "ui/gtk/BrowserPage.h"

#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Keys timed at each end.
constexpr int kSample = 200;

void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

struct Figures {
    double firstKeysMs = 0;
    double lastKeysMs = 0;
    unsigned long length = 0;
};

Figures typeInto(Gtk::Window& window, Gtk::Entry& entry, int keys) {
    window.present();
    entry.grab_focus();
    drain();
    Figures figures;
    auto sampleStart = std::chrono::steady_clock::now();
    for (int key = 1; key <= keys; ++key) {
        if (key == keys - kSample + 1)
            sampleStart = std::chrono::steady_clock::now();
        int position = entry.get_position();
        entry.insert_text("a", 1, position);
        entry.set_position(position);
        drain();
        if (key == kSample) {
            figures.firstKeysMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sampleStart).count() /
                kSample;
        }
    }
    figures.lastKeysMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sampleStart).count() / kSample;
    figures.length = entry.get_buffer()->get_length();
    window.set_visible(false);
    drain();
    return figures;
}

void print(const char* what, const Figures& figures, int keys) {
    std::printf("%-34s %8.3f ms per key at the start, %8.3f ms per key after %d keys (%lu characters shown)\n",
                what, figures.firstKeysMs, figures.lastKeysMs, keys, figures.length);
}

} // namespace

int main(int argc, char** argv) {
    const int keys = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (keys < 2 * kSample) {
        std::fprintf(stderr, "at least %d keys\n", 2 * kSample);
        return 2;
    }
    gtk_init();
    auto application = Gtk::Application::create("org.orbelle.AddressTypingBench", Gio::Application::Flags::NON_UNIQUE);

    Gtk::Window anchorWindow;
    anchorWindow.set_default_size(1024, 80);
    Gtk::Entry anchor;
    anchorWindow.set_child(anchor);
    const Figures anchorFigures = typeInto(anchorWindow, anchor, keys);

    Gtk::Window pageWindow;
    pageWindow.set_default_size(1024, 400);
    Gtk::Label web("web view");
    orbelle::ui::gtk::BrowserPage page(web);
    pageWindow.set_child(page.widget());
    const Figures fieldFigures = typeInto(pageWindow, page.addressField(), keys);

    std::printf("Typing %d keys into a field, the last %d and the first %d timed:\n", keys, kSample, kSample);
    print("anchor: the toolkit's entry", anchorFigures, keys);
    print("the browser's address field", fieldFigures, keys);
    std::printf("growth from the start to the end: anchor x%.1f, address field x%.1f\n",
                anchorFigures.lastKeysMs / anchorFigures.firstKeysMs, fieldFigures.lastKeysMs / fieldFigures.firstKeysMs);
    return 0;
}
