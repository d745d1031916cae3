/*
 * Shows related products in a list, one header row per non-empty section followed by a row per
 * product with an icon in a crossfade revealer and a name. The controller comes from the wiring in
 * the constructor and is detached in the destructor. It fills the list through reloadTable and
 * pushes or removes icons by product id through setIcon and clearIcon. Page and row map signals
 * tell it willAppear and rowShown(section, index), and activating a row sends rowSelected with the
 * same pair.
 */
#include "ui/gtk/RelatedAppsPage.h"

#include "app/base/Localization.h"
#include "ui/gtk/Accessibility.h"
#include "ui/intro/RelatedAppsController.h"
#include "ui/shell/MenuWiring.h"

#include <gdkmm/pixbufloader.h>
#include <gdkmm/texture.h>
#include <gtkmm/label.h>
#include <gtkmm/picture.h>
#include <gtkmm/revealer.h>

namespace orbelle::ui::gtk {
namespace {
constexpr int kRowIconPoints = 60;
} // namespace

RelatedAppsPage::RelatedAppsPage(MenuWiring& wiring, ActivityOverlay& overlay) : wiring_(wiring) {
    list_.set_selection_mode(Gtk::SelectionMode::NONE);
    list_.set_activate_on_single_click(true);
    list_.add_css_class("orbelle-related-apps");
    scroller_.set_child(list_);
    scroller_.set_vexpand(true);
    page_.set_hexpand(true);
    page_.set_vexpand(true);
    page_.append(scroller_);
    // This is connections_[0], the one connection reloadTable keeps across reloads.
    connections_.push_back(list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        auto found = positions_.find(row);
        if (found != positions_.end()) {
            controller_->rowSelected(found->second.first, found->second.second);
        }
    }));
    controller_ = &wiring_.attachRelatedApps({*this, overlay});
    // This is connected only after controller_ is set, because willAppear is called on it without
    // a null check.
    mapWatch_ = page_.signal_map().connect([this] { controller_->willAppear(); });
}

RelatedAppsPage::~RelatedAppsPage() {
    // Every handler is cut before detaching, so none reaches the controller after it goes.
    mapWatch_.disconnect();
    for (sigc::connection& connection : connections_) {
        connection.disconnect();
    }
    wiring_.detachRelatedApps();
}

void RelatedAppsPage::reloadTable(const std::vector<RelatedSection>& sections) {
    // Row connections go with their rows.
    for (std::size_t i = 1; i < connections_.size(); ++i) {
        connections_[i].disconnect();
    }
    connections_.resize(1);
    // rows_ and positions_ hold raw pointers into these rows, so they are cleared right after the
    // rows are removed.
    while (Gtk::Widget* child = list_.get_first_child()) {
        list_.remove(*child);
    }
    rows_.clear();
    positions_.clear();
    // Indices count empty sections too, so each pair matches the caller's vector. For example,
    // with sections [A empty, B with two products], B's rows are (1,0) and (1,1).
    for (std::size_t section = 0; section < sections.size(); ++section) {
        // An empty section shows no header.
        if (sections[section].products.empty()) {
            continue;
        }
        auto* header = Gtk::make_managed<Gtk::Label>(sections[section].title);
        header->set_xalign(0);
        header->add_css_class("orbelle-section-header");
        auto* headerRow = Gtk::make_managed<Gtk::ListBoxRow>();
        headerRow->set_child(*header);
        // Header rows are never activatable and never enter positions_, so activating one sends
        // nothing.
        headerRow->set_activatable(false);
        list_.append(*headerRow);
        for (std::size_t index = 0; index < sections[section].products.size(); ++index) {
            const RelatedProduct& product = sections[section].products[index];
            auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
            line->set_margin(8);
            auto* fade = Gtk::make_managed<Gtk::Revealer>();
            fade->set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
            fade->set_transition_duration(kFadeMs);
            auto* icon = Gtk::make_managed<Gtk::Picture>();
            icon->set_size_request(kRowIconPoints, kRowIconPoints);
            icon->set_can_shrink(true);
            icon->add_css_class("orbelle-app-icon");
            setPresentation(*icon);
            icon->set_overflow(Gtk::Overflow::HIDDEN);
            fade->set_child(*icon);
            line->append(*fade);
            auto* name = Gtk::make_managed<Gtk::Label>(product.shownName());
            name->set_xalign(0);
            line->append(*name);
            auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
            row->set_child(*line);
            // setIcon and clearIcon find rows by this id with equal_range, reaching every entry
            // stored for it.
            rows_.emplace(product.id, Row{section, index, icon, fade});
            positions_[row] = {section, index};
            // Before it is added: a row added to a shown list is mapped at once.
            connections_.push_back(
                row->signal_map().connect([this, section, index] { controller_->rowShown(section, index); }));
            list_.append(*row);
        }
    }
}

void RelatedAppsPage::setIcon(const std::string& productId, const std::string& imageBytes, bool fadeIn) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    try {
        auto loader = Gdk::PixbufLoader::create();
        // The loader detects the image format from the bytes. Bytes it cannot decode throw, and
        // the row keeps its current icon.
        loader->write(reinterpret_cast<const guint8*>(imageBytes.data()), imageBytes.size());
        loader->close();
        pixbuf = loader->get_pixbuf();
    } catch (const Glib::Error&) {
        return;
    }
    if (!pixbuf) {
        return;
    }
    auto texture = Gdk::Texture::create_for_pixbuf(pixbuf);
    // Drawn at a third of its pixel size.
    const int width = static_cast<int>(pixbuf->get_width() / kIconScale);
    const int height = static_cast<int>(pixbuf->get_height() / kIconScale);
    auto [first, last] = rows_.equal_range(productId);
    for (auto it = first; it != last; ++it) {
        it->second.icon->set_paintable(texture);
        it->second.icon->set_size_request(width, height);
        // A cached icon shows at once; a fetched one fades in.
        it->second.fade->set_transition_duration(fadeIn ? kFadeMs : 0);
        it->second.fade->set_reveal_child(true);
    }
}

void RelatedAppsPage::clearIcon(const std::string& productId) {
    auto [first, last] = rows_.equal_range(productId);
    for (auto it = first; it != last; ++it) {
        // The revealer is hidden along with the icon, so a later setIcon for the same id reveals
        // it again.
        it->second.icon->set_paintable(nullptr);
        it->second.fade->set_reveal_child(false);
    }
}

} // namespace orbelle::ui::gtk
