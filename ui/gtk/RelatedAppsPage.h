#pragma once

#include "ui/intro/RelatedAppsView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Gtk {
class Picture;
class Revealer;
} // namespace Gtk

namespace orbelle::ui {
class ActivityOverlay;
class MenuWiring;
class RelatedAppsController;
} // namespace orbelle::ui

namespace orbelle::ui::gtk {

// The related-apps page of the side-menu container: a menu button over a
// list of sections, each row with the product's icon and shown name, bound
// to the controller the menu wiring makes for it; it goes with the
// page.
class RelatedAppsPage final : public ui::RelatedAppsView {
public:
    static constexpr double kIconScale = 3.0;
    static constexpr unsigned kFadeMs = 200;

    RelatedAppsPage(MenuWiring& wiring, ActivityOverlay& overlay);
    ~RelatedAppsPage() override;
    RelatedAppsPage(const RelatedAppsPage&) = delete;
    RelatedAppsPage& operator=(const RelatedAppsPage&) = delete;

    Gtk::Widget& widget() { return page_; }
    RelatedAppsController& controller() { return *controller_; }

    // ui::RelatedAppsView
    void reloadTable(const std::vector<RelatedSection>& sections) override;
    void setIcon(const std::string& productId, const std::string& imageBytes, bool fadeIn) override;
    void clearIcon(const std::string& productId) override;

private:
    struct Row {
        std::size_t section = 0;
        std::size_t index = 0;
        Gtk::Picture* icon = nullptr;
        Gtk::Revealer* fade = nullptr;
    };

    Gtk::Box page_{Gtk::Orientation::VERTICAL};
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    std::multimap<std::string, Row> rows_;
    std::map<const Gtk::ListBoxRow*, std::pair<std::size_t, std::size_t>> positions_;
    std::vector<sigc::connection> connections_;
    MenuWiring& wiring_;
    // The wiring's, while the page lives.
    RelatedAppsController* controller_ = nullptr;
    sigc::connection mapWatch_;
};

} // namespace orbelle::ui::gtk
