/*
 * Tests the related-apps page against a local Python HTTP server that serves a JSON listing and
 * one PNG icon from the fixture's folder. The page is built from the root fixture's menu wiring
 * while ORBELLE_SITE_BASE points at that server. The test then presents it in a window and spins
 * the GLib main loop until a picture under the list has a paintable. After that it checks the
 * overlay's show and hide counts, the row texts in order, the server's log for one request per
 * file, and the icon's size request. The helpers below walk the widget tree with explicit stacks
 * to find the list, the row labels and the drawn picture.
 */
#include "GtkRootFixture.h"
#include "GtkTestEnvironment.h"
#include "support/ChildProcess.h"
#include "ui/base/ActivityOverlay.h"
#include "ui/gtk/RelatedAppsPage.h"
#include "ui/intro/RelatedAppsController.h"

#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/picture.h>
#include <gtkmm/revealer.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts calls instead of drawing anything, so the test can check that the whole load is wrapped
// in exactly one show and one hide.
class CountingOverlay final : public orbelle::ui::ActivityOverlay {
public:
    void show() override { ++shows; }
    void hide() override { ++hides; }
    int shows = 0;
    int hides = 0;
};

// The texts of the list's rows, in order.
std::vector<std::string> rowTexts(Gtk::Widget& list) {
    std::vector<std::string> texts;
    // Each direct child of the list counts as one row, header rows included.
    for (Gtk::Widget* row = list.get_first_child(); row; row = row->get_next_sibling()) {
        std::string text;
        // A stack-based depth-first walk of the row's subtree. A row with several labels keeps the
        // text of the label visited last, and a row with none yields an empty string.
        std::vector<Gtk::Widget*> pending{row};
        while (!pending.empty()) {
            Gtk::Widget* widget = pending.back();
            pending.pop_back();
            if (auto* label = dynamic_cast<Gtk::Label*>(widget))
                text = label->get_text();
            for (Gtk::Widget* child = widget->get_first_child(); child; child = child->get_next_sibling())
                pending.push_back(child);
        }
        texts.push_back(text);
    }
    return texts;
}

// Returns the first ListBox met in a depth-first walk that includes the root itself, or nullptr if
// the tree has none.
Gtk::Widget* findList(Gtk::Widget& root) {
    std::vector<Gtk::Widget*> pending{&root};
    while (!pending.empty()) {
        Gtk::Widget* widget = pending.back();
        pending.pop_back();
        if (dynamic_cast<Gtk::ListBox*>(widget))
            return widget;
        for (Gtk::Widget* child = widget->get_first_child(); child; child = child->get_next_sibling())
            pending.push_back(child);
    }
    return nullptr;
}

// How often the origin's log names the request line for the path.
std::size_t requestsFor(const std::string& log, const std::string& path) {
    // http.server logs each request line in quotes, for example "GET /icon-31.png HTTP/1.1". The
    // trailing space stops a path from also matching longer paths that start with it.
    const std::string needle = "\"GET " + path + " ";
    std::size_t count = 0;
    // Resuming the search one character past each hit counts every occurrence, so two logged
    // requests give 2.
    for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
        ++count;
    return count;
}

// The root's controller with the application's HTTP client, against a local
// origin that serves the listing and the icon from files.
TEST(RelatedAppsPageTest, ShowsOnlyNonEmptySectionsWithHeadersAndIconsAtAThirdOfTheirSize) {
    orbelletest::gtkApplication();
    orbelletest::GtkRootFixture graph;
    CountingOverlay overlay;
    const std::string served = graph.folder.file("origin");
    std::filesystem::create_directories(served);
    // Port 0 lets the system pick a free port. -u unbuffers Python's output so the startup line
    // reaches readLine at once.
    orbelletest::ChildProcess origin({"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                      "--directory", served});
    std::optional<std::string> ready = origin.readLine(std::chrono::seconds(20));
    ASSERT_TRUE(ready) << "the origin did not start";
    std::smatch port;
    // The port is taken from the server's first output line, which is expected to contain "port
    // <digits>".
    ASSERT_TRUE(std::regex_search(*ready, port, std::regex("port (\\d+)"))) << *ready;
    const std::string base = "http://127.0.0.1:" + port[1].str();

    // Three results: a bundle, an app with one artwork 300 high, and an app without artwork. The
    // artwork URL points back at this server, so the icon fetch also shows up in its log.
    std::ofstream(served + "/related-apps.json")
        << R"({"storePlatformData":{"lockup-room":{"results":{
            "11":{"name":"Orbelle Bundle: all","kind":"mobileSoftwareBundle"},
            "31":{"name":"Lumio Player","kind":"iosSoftware","artwork":[{"url":")"
        << base << R"(/icon-31.png","height":300}]},
            "41":{"name":"Weather: sky","kind":"iosSoftware"}}}}})";
    // A 300 x 150 image without alpha. Its third, 100 x 50, is the size checked at the end.
    auto png = Gdk::Pixbuf::create(Gdk::Colorspace::RGB, false, 8, 300, 150);
    png->fill(0xff0000ff);
    png->save(served + "/icon-31.png", "png");

    // The site's folder is read when the page is made.
    setenv("ORBELLE_SITE_BASE", base.c_str(), 1);
    // The variable is removed right after construction so it cannot reach later tests.
    orbelle::ui::gtk::RelatedAppsPage page(graph.root->menuWiring(), overlay);
    unsetenv("ORBELLE_SITE_BASE");
    // Building the page registers its own controller as the wiring's related-apps controller.
    EXPECT_EQ(graph.root->menuWiring().relatedApps(), &page.controller());
    Gtk::Window window;
    window.set_child(page.widget());
    Gtk::Widget* list = findList(page.widget());
    ASSERT_NE(list, nullptr);
    // Before the window is presented the list is expected to have no rows yet.
    EXPECT_TRUE(rowTexts(*list).empty());

    window.present();
    // Returns the first picture under the list that has a paintable, meaning an icon has been set
    // on it. Otherwise it returns nullptr.
    auto drawnIcon = [&]() -> Gtk::Picture* {
        std::vector<Gtk::Widget*> pending{list};
        while (!pending.empty()) {
            Gtk::Widget* widget = pending.back();
            pending.pop_back();
            if (auto* picture = dynamic_cast<Gtk::Picture*>(widget); picture && picture->get_paintable())
                return picture;
            for (Gtk::Widget* child = widget->get_first_child(); child; child = child->get_next_sibling())
                pending.push_back(child);
        }
        return nullptr;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Iterates the default context without blocking. When nothing was dispatched it sleeps 2 ms
    // rather than busy-looping while the HTTP fetches are in flight. It gives up after 20 seconds.
    while (!drawnIcon() && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(overlay.shows, 1);
    EXPECT_EQ(overlay.hides, 1);
    // Expected: one header row per non-empty section, each followed by its app row. A name is cut
    // at its colon, so "Orbelle Bundle: all" shows as "Orbelle Bundle".
    EXPECT_EQ(rowTexts(*list), (std::vector<std::string>{"Bundles", "Orbelle Bundle", "Lumio", "Lumio Player",
                                                         "More Apps", "Weather"}));
    // The Lumio row was shown, so its icon was fetched once and drawn at 100 x 50.
    const std::string log = origin.output();
    // One request each: neither the listing nor the icon is fetched again while rows are built or
    // redrawn.
    EXPECT_EQ(requestsFor(log, "/related-apps.json"), 1u) << log;
    EXPECT_EQ(requestsFor(log, "/icon-31.png"), 1u) << log;
    Gtk::Picture* picture = drawnIcon();
    ASSERT_NE(picture, nullptr);
    int width = 0;
    int height = 0;
    // 300 x 150 divided by three gives the expected 100 x 50.
    picture->get_size_request(width, height);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 50);
    window.hide();
}

} // namespace
