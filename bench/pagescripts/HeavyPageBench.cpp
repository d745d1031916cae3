// A heavy page (5 000 nodes, 50 frames, 200 videos added over 10 s) in a
// real web view, with and without the page scripts, in the same run: the
// time until the load finishes and the CPU time of the web processes over
// the whole page life, alternating the two a few rounds. Run it on a
// display (tests/support/with_display.sh) with the web-process sandbox off.

#include "app/base/Resources.h"
#include "main/Bundle.h"
#include "browser/PageScripts.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// kNodes counts elements, not items: each item below is a div holding a span, so kNodes / 2 = 2500
// items make 5000 elements.
constexpr int kNodes = 5000;
constexpr int kFrames = 50;
constexpr int kVideos = 200;
// The page adds one video every kAddingMilliseconds / kVideos = 10000 / 200 = 50 ms, so the last
// one lands about 10 s after the load event.
constexpr int kAddingMilliseconds = 10000;
// Extra wait after the last video before the CPU figure is read, so work it set off is counted
// too.
constexpr int kSettleMilliseconds = 1000;
constexpr int kRounds = 4;

// Builds the whole document as one string; only the closing script runs anything, and only once
// the load event has fired.
std::string heavyPage() {
    std::ostringstream page;
    page << "<!doctype html><title>heavy</title><body>";
    for (int i = 0; i < kNodes / 2; ++i)
        page << "<div class=\"item\"><span>item " << i << "</span></div>";
    for (int i = 0; i < kFrames; ++i)
        page << "<iframe width=\"40\" height=\"30\" srcdoc=\"<p>frame " << i << "</p>\"></iframe>";
    // The videos come after the load (media elements would delay it) and
    // fetch nothing: the figure is the scripts' cost, not the media's.
    page << "<script>window.addEventListener('load', function () { var added = 0;"
            "var timer = setInterval(function () {"
            "var v = document.createElement('video'); v.preload = 'none'; v.src = '/videos/v' + added + '.webm';"
            "document.body.appendChild(v); if (++added >= "
         << kVideos << ") clearInterval(timer); }, " << kAddingMilliseconds / kVideos << "); });</script></body>";
    return page.str();
}

// User and system CPU seconds of each of this process's web processes.
std::map<long, double> webProcessSeconds() {
    // Keyed by process id, so secondsSince can subtract each process's own earlier figure.
    std::map<long, double> byProcess;
    // The utime and stime fields of /proc/<pid>/stat are in clock ticks; dividing by this gives
    // seconds, e.g. 250 ticks at 100 a second is 2.5 s.
    const long ticks = sysconf(_SC_CLK_TCK);
    DIR* proc = opendir("/proc");
    if (!proc)
        return byProcess;
    while (dirent* entry = readdir(proc)) {
        // Only the numeric entries of /proc are processes.
        if (!std::all_of(entry->d_name, entry->d_name + strlen(entry->d_name), ::isdigit))
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // The command name sits in parentheses and may itself hold ')' or spaces, so the last ')'
        // bounds it; the fields after it start at close + 2.
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long parent = 0;
        // These reads take field 3 (state) and field 4 (parent pid).
        rest >> state >> parent;
        // Only direct children of this process are counted, and the kernel cuts the command name
        // to 15 characters, so the web process's name is matched by its first 15.
        if (parent != getpid() || name.find("WebKitWebProces") == std::string::npos)
            continue;
        std::string skip;
        // Nine reads skip fields 5 to 13, so the next two reads are field 14 (user ticks) and
        // field 15 (system ticks).
        for (int field = 5; field < 14; ++field)
            rest >> skip;
        unsigned long user = 0, system = 0;
        rest >> user >> system;
        byProcess[std::atol(entry->d_name)] = static_cast<double>(user + system) / static_cast<double>(ticks);
    }
    closedir(proc);
    return byProcess;
}

// CPU seconds spent since `before` by the web processes alive now.
double secondsSince(const std::map<long, double>& before) {
    double seconds = 0;
    // A process absent from `before` counts from zero; one that ended since then adds nothing.
    for (const auto& [pid, now] : webProcessSeconds()) {
        const auto earlier = before.find(pid);
        seconds += now - (earlier == before.end() ? 0 : earlier->second);
    }
    return seconds;
}

// One run's figures; messages stays 0 unless page scripts were attached.
struct Figures {
    double loadSeconds = 0;
    double cpuSeconds = 0;
    int messages = 0;
};

// Each iteration blocks in the default GLib context until an event is dispatched, so `done` must
// be set by a callback that context runs.
void spin(bool& done) {
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
}

// Each run gets a new content manager and view, so the scripts are present only when withScripts
// is true and nothing carries over between runs.
Figures measure(bool withScripts, GtkWidget* window) {
    Figures figures;
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    std::unique_ptr<orbelle::browser::PageScripts> scripts;
    // The callback holds `figures` by reference, which is why `scripts` is reset before this
    // function returns.
    if (withScripts)
        scripts = std::make_unique<orbelle::browser::PageScripts>(
            manager, &orbelle::app::Resources::pageScript,
            [&figures](const std::string&, orbelle::ui::ScriptValue) { ++figures.messages; });
    // The content manager is a construction property, so it is passed when the view is built.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    // Taken before the load starts, so the CPU figure covers both the load and the 11 s after it.
    const auto cpuBefore = webProcessSeconds();
    const auto start = std::chrono::steady_clock::now();
    bool finished = false;
    // Its address is both the handler's data and the key that detaches the handler later.
    struct LoadWatch {
        bool* finished;
    } watch{&finished};
    // The unary + turns the capture-free lambda into a plain function pointer, which G_CALLBACK
    // needs.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<LoadWatch*>(data)->finished = true;
                     }),
                     &watch);
    webkit_web_view_load_html(view, heavyPage().c_str(), "http://127.0.0.1:9/");
    spin(finished);
    // The load time stops at WEBKIT_LOAD_FINISHED, before any video has been added.
    figures.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool over = false;
    // Waits 10000 + 1000 = 11000 ms after the load: the adding period plus the settle time.
    g_timeout_add(kAddingMilliseconds + kSettleMilliseconds, +[](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
    }, &over);
    spin(over);
    figures.cpuSeconds = secondsSince(cpuBefore);
    // Detached before `finished` goes out of scope, so a later load event cannot write through the
    // stale pointer.
    g_signal_handlers_disconnect_by_data(view, &watch);
    gtk_window_set_child(GTK_WINDOW(window), nullptr);
    // PageScripts goes while the manager it was given is still held by this function's reference.
    scripts.reset();
    g_object_unref(manager);
    return figures;
}

} // namespace

int main() {
    gtk_init();
    orbelle::app::Bundle::registerResources();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
    gtk_window_present(GTK_WINDOW(window));
    // A first round of each warms the web process and the caches up.
    measure(false, window);
    measure(true, window);
    Figures without, with;
    for (int round = 0; round < kRounds; ++round) {
        // Alternating which goes first.
        const bool scriptsFirst = round % 2 == 0;
        const Figures first = measure(scriptsFirst, window);
        const Figures second = measure(!scriptsFirst, window);
        const Figures& bare = scriptsFirst ? second : first;
        const Figures& scripted = scriptsFirst ? first : second;
        // Adding each round's value divided by kRounds gives the mean directly, e.g. four rounds
        // of 0.8 s sum to 0.8 s.
        without.loadSeconds += bare.loadSeconds / kRounds;
        without.cpuSeconds += bare.cpuSeconds / kRounds;
        with.loadSeconds += scripted.loadSeconds / kRounds;
        with.cpuSeconds += scripted.cpuSeconds / kRounds;
        // Messages are summed over the rounds and divided by kRounds only when printed.
        with.messages += scripted.messages;
    }
    std::printf("heavy page: %d nodes, %d frames, %d videos added over %d s; %d rounds, means\n", kNodes, kFrames,
                kVideos, kAddingMilliseconds / 1000, kRounds);
    std::printf("without scripts (anchor): load %.3f s, web-process CPU %.3f s\n", without.loadSeconds,
                without.cpuSeconds);
    std::printf("with scripts:             load %.3f s, web-process CPU %.3f s, %d messages a round\n",
                with.loadSeconds, with.cpuSeconds, with.messages / kRounds);
    // The CPU ratio prints 0 when the bare CPU figure is zero.
    std::printf("ratio: load %.2f, web-process CPU %.2f\n", with.loadSeconds / without.loadSeconds,
                without.cpuSeconds > 0 ? with.cpuSeconds / without.cpuSeconds : 0.0);
    return 0;
}
