/*
 * Builds the about page's widgets: a bar with menu and close buttons over a centred logo, name and
 * version. Clicks, and each showing of the page, go to the controller the page owns, which fills
 * in the version through setVersionText.
 */
#include "ui/gtk/AboutPage.h"

#include "app/base/Localization.h"

namespace orbelle::ui::gtk {
namespace {
constexpr int kLogoPixels = 128;
} // namespace

AboutPage::AboutPage(app::Navigator& navigator, std::string shortVersion)
    : controller_(*this, navigator, std::move(shortVersion)) {
    menuButton_.set_icon_name("open-menu-symbolic");
    menuButton_.set_tooltip_text(app::tr("Menu"));
    menuButton_.signal_clicked().connect([this] { controller_.toggleMenu(); });
    closeButton_.set_icon_name("window-close-symbolic");
    closeButton_.set_tooltip_text(app::tr("Close"));
    closeButton_.set_hexpand(true);
    closeButton_.set_halign(Gtk::Align::END);
    closeButton_.signal_clicked().connect([this] { controller_.close(); });
    bar_.set_margin(6);
    bar_.append(menuButton_);
    bar_.append(closeButton_);

    logo_.set_from_icon_name("org.orbelle.Orbelle");
    logo_.set_pixel_size(kLogoPixels);
    name_.set_text("Orbelle");
    name_.add_css_class("title-1");
    version_.set_selectable(true);
    version_.add_css_class("orbelle-version");
    body_.set_vexpand(true);
    body_.set_valign(Gtk::Align::CENTER);
    body_.append(logo_);
    body_.append(name_);
    body_.append(version_);

    page_.set_hexpand(true);
    page_.set_vexpand(true);
    page_.append(bar_);
    page_.append(body_);
    mapWatch_ = page_.signal_map().connect([this] { controller_.willAppear(); });
}

AboutPage::~AboutPage() {
    // controller_ is destroyed before page_, and the map handler calls into it, so disconnecting
    // first keeps a late map of page_ from reaching it.
    mapWatch_.disconnect();
}

void AboutPage::setVersionText(const std::string& text) {
    version_.set_text(text);
}

} // namespace orbelle::ui::gtk
