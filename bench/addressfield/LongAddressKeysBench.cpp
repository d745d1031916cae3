// One key typed at the end of an address already long: its cost at 200,
// 2,048, 10,000 and 60,000 characters, for the browser's address field and,
// as the anchor, the toolkit's own entry with nothing attached holding the
// same text in the same font. A key is what the keyboard's insertion does
// (the text widget's insert-at-cursor: the change, the cursor, the undo
// record), then the frame that shows it: laid out, drawn and rendered
// before the next key. The figure is this process's processor time from
// the key to the end of that frame, so the wait for the frame's turn does
// not count. Both fields are typed into key for key in turn.
//
// What a key costs there is the toolkit's: the text widget lays out and
// shapes its one line whole on each change and makes the frame's text from
// every glyph of it, so the cost grows with the length for the bare entry
// as much as for the address field, which adds nothing per key.

#include "ui/gtk/BrowserPage.h"

#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kWarmKeys = 3;

double processMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A signed media address of `length` characters.
std::string addressOf(std::size_t length) {
    std::string address = "https://media.example.net/hls/master.m3u8?Policy=";
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_~";
    for (std::size_t i = 0; address.size() < length; ++i)
        address += kAlphabet[(i * 7 + i / 13) % (sizeof kAlphabet - 1)];
    address.resize(length);
    return address;
}

class Frames {
public:
    explicit Frames(Gtk::Window& window) : window_(window) {}

    // Runs the main loop until a frame begun after this call has been painted.
    void waitForOne() {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window_.gobj()));
        const gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* painted) {
                                                            ++*painted;
                                                        }),
                                                        &painted_);
        const int wanted = painted_ + 1;
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
        while (painted_ < wanted)
            g_main_context_iteration(nullptr, TRUE);
        g_signal_handler_disconnect(clock, handler);
    }

private:
    Gtk::Window& window_;
    int painted_ = 0;
};

// A field on screen with the text to type after.
struct Subject {
    Gtk::Window& window;
    Gtk::Entry& entry;
    std::vector<double> costs{};

    void show(const std::string& text) {
        window.present();
        entry.grab_focus();
        entry.set_text(text);
        entry.set_position(-1);
        costs.clear();
        Frames(window).waitForOne();
    }

    void typeKey(bool timed) {
        GtkWidget* editable = GTK_WIDGET(gtk_editable_get_delegate(GTK_EDITABLE(entry.gobj())));
        Frames frames(window);
        const double start = processMs();
        g_signal_emit_by_name(editable, "insert-at-cursor", "a");
        frames.waitForOne();
        if (timed)
            costs.push_back(processMs() - start);
    }

    static double median(std::vector<double>& values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
};

} // namespace

int main(int argc, char** argv) {
    const int keys = argc > 1 ? std::atoi(argv[1]) : 30;
    // One length alone, for a profile of it.
    const std::size_t only = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    if (keys < 1) {
        std::fprintf(stderr, "usage: %s [keys per length] [one length]\n", argv[0]);
        return 2;
    }
    std::vector<std::size_t> lengths{200, 2048, 10000, 60000};
    if (only > 0)
        lengths = {only};
    gtk_init();
    auto application = Gtk::Application::create("org.orbelle.LongAddressKeysBench", Gio::Application::Flags::NON_UNIQUE);
    // A blinking cursor would add frames of its own.
    Gtk::Settings::get_default()->property_gtk_cursor_blink() = false;

    Gtk::Window anchorWindow;
    anchorWindow.set_default_size(1024, 400);
    // The program's stylesheet: its field's font. The anchor takes the same
    // size, so both lay out the same glyphs.
    auto style = Gtk::CssProvider::create();
    style->load_from_path(ORBELLE_STYLESHEET);
    Gtk::StyleContext::add_provider_for_display(anchorWindow.get_display(), style,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    Gtk::Entry anchor;
    anchor.add_css_class("orbelle-address");
    anchor.set_valign(Gtk::Align::START);
    anchorWindow.set_child(anchor);

    Gtk::Window pageWindow;
    pageWindow.set_default_size(1024, 400);
    Gtk::Label web("web view");
    orbelle::ui::gtk::BrowserPage page(web);
    pageWindow.set_child(page.widget());

    std::printf("One key at the end of a long address: median processor time of the key and its frame, %d keys\n",
                keys);
    std::printf("%10s  %16s  %16s  %6s\n", "characters", "anchor: entry", "address field", "ratio");
    Subject anchorSubject{anchorWindow, anchor};
    Subject fieldSubject{pageWindow, page.addressField()};
    for (std::size_t length : lengths) {
        const std::string text = addressOf(length);
        anchorSubject.show(text);
        fieldSubject.show(text);
        // Key for key in turn, so that the machine's other load falls on both.
        for (int key = 0; key < kWarmKeys + keys; ++key) {
            anchorSubject.typeKey(key >= kWarmKeys);
            fieldSubject.typeKey(key >= kWarmKeys);
        }
        const std::size_t typed = text.size() + static_cast<std::size_t>(kWarmKeys + keys);
        if (anchor.get_text().size() != typed || page.addressField().get_text().size() != typed) {
            std::fprintf(stderr, "a key did not reach its field\n");
            return 1;
        }
        const double anchorMs = Subject::median(anchorSubject.costs);
        const double fieldMs = Subject::median(fieldSubject.costs);
        std::printf("%10zu  %13.3f ms  %13.3f ms  %6.2f\n", length, anchorMs, fieldMs, fieldMs / anchorMs);
        std::fflush(stdout);
    }
    return 0;
}
