#include "GtkTestEnvironment.h"
#include "ui/base/ActivityOverlay.h"
#include "ui/gtk/RelatedAppsPage.h"

#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/picture.h>
#include <gtkmm/revealer.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

namespace {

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
    for (Gtk::Widget* row = list.get_first_child(); row; row = row->get_next_sibling()) {
        std::string text;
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

TEST(RelatedAppsPageTest, ShowsOnlyNonEmptySectionsWithHeadersAndIconsAtAThirdOfTheirSize) {
    orbelletest::gtkApplication();
    CountingOverlay overlay;
    std::string listing =
        R"({"storePlatformData":{"lockup-room":{"results":{
            "11":{"name":"Orbelle Bundle: all","kind":"mobileSoftwareBundle"},
            "31":{"name":"Lumio Player","kind":"iosSoftware","artwork":[{"url":"http://icons.test/31","height":300}]},
            "41":{"name":"Weather: sky","kind":"iosSoftware"}}}}})";
    auto png = Gdk::Pixbuf::create(Gdk::Colorspace::RGB, false, 8, 300, 150);
    png->fill(0xff0000ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    png->save_to_buffer(buffer, size, "png");
    const std::string icon(buffer, size);
    g_free(buffer);

    std::vector<std::string> fetched;
    orbelle::ui::RelatedAppsController::Parts parts;
    parts.overlay = &overlay;
    parts.fetch = [&](orbelle::app::HttpRequest request, std::function<void(orbelle::app::HttpResponse)> done) {
        fetched.push_back(request.url);
        orbelle::app::HttpResponse response;
        response.outcome = orbelle::app::HttpResponse::Outcome::Ok;
        response.body = request.url == "listing" ? listing : icon;
        done(response);
    };
    parts.listingAddress = "listing";
    orbelle::ui::gtk::RelatedAppsPage page(std::move(parts));
    Gtk::Window window;
    window.set_child(page.widget());
    Gtk::Widget* list = findList(page.widget());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(rowTexts(*list).empty());

    window.present();
    orbelletest::drainMainLoop();
    EXPECT_EQ(overlay.shows, 1);
    EXPECT_EQ(overlay.hides, 1);
    EXPECT_EQ(rowTexts(*list), (std::vector<std::string>{"Bundles", "Orbelle Bundle", "Lumio", "Lumio Player",
                                                         "More Apps", "Weather"}));
    // The Lumio row was shown, so its icon was fetched once and drawn at 100 x 50.
    EXPECT_EQ(fetched, (std::vector<std::string>{"listing", "http://icons.test/31"}));
    bool drawn = false;
    std::vector<Gtk::Widget*> pending{list};
    while (!pending.empty()) {
        Gtk::Widget* widget = pending.back();
        pending.pop_back();
        if (auto* picture = dynamic_cast<Gtk::Picture*>(widget); picture && picture->get_paintable()) {
            int width = 0;
            int height = 0;
            picture->get_size_request(width, height);
            EXPECT_EQ(width, 100);
            EXPECT_EQ(height, 50);
            drawn = true;
        }
        for (Gtk::Widget* child = widget->get_first_child(); child; child = child->get_next_sibling())
            pending.push_back(child);
    }
    EXPECT_TRUE(drawn);
    window.hide();
}

} // namespace
