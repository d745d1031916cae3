#pragma once

#include "ui/intro/AboutController.h"
#include "ui/intro/AboutView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace orbelle::ui::gtk {

// The about page of the side-menu container: the icon, the name, the
// version line, a menu button and a close button. Owns its controller.
class AboutPage final : public ui::AboutView {
public:
    AboutPage(app::Navigator& navigator, std::string shortVersion);
    ~AboutPage() override;
    AboutPage(const AboutPage&) = delete;
    AboutPage& operator=(const AboutPage&) = delete;

    Gtk::Widget& widget() { return page_; }
    std::string versionText() const { return version_.get_text(); }

    // ui::AboutView
    void setVersionText(const std::string& text) override;

private:
    Gtk::Box page_{Gtk::Orientation::VERTICAL};
    Gtk::Box bar_{Gtk::Orientation::HORIZONTAL};
    Gtk::Button menuButton_;
    Gtk::Button closeButton_;
    Gtk::Box body_{Gtk::Orientation::VERTICAL, 12};
    Gtk::Image logo_;
    Gtk::Label name_;
    Gtk::Label version_;
    AboutController controller_;
    sigc::connection mapWatch_;
};

} // namespace orbelle::ui::gtk
