/*
 * Loads the base style sheet, with the dark sheet appended while the style manager is dark, into
 * one CSS provider at application priority. The sheet reloads whenever the dark state changes.
 */
#include "ui/gtk/StyleSheet.h"

#include "app/base/Resources.h"

#include <adwaita.h>
#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <string>

namespace orbelle::ui::gtk {

StyleSheet::StyleSheet(const Glib::RefPtr<Gdk::Display>& display) : provider_(Gtk::CssProvider::create()) {
    Gtk::StyleContext::add_provider_for_display(display, provider_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The swapped connect passes this as the handler's only argument, and every change of dark
    // reloads the sheet.
    darkWatch_ = g_signal_connect_swapped(adw_style_manager_get_default(), "notify::dark",
                                          G_CALLBACK(+[](StyleSheet* self) { self->load(); }), this);
    load();
}

StyleSheet::~StyleSheet() {
    // The handler holds this, so it must be removed before the object goes.
    g_signal_handler_disconnect(adw_style_manager_get_default(), darkWatch_);
}

void StyleSheet::load() {
    // One provider: the dark sheet's colours follow the base sheet's and
    // replace them.
    std::string css = app::Resources::text(kStyle).value_or("");
    if (adw_style_manager_get_dark(adw_style_manager_get_default()))
        css += app::Resources::text(kDarkStyle).value_or("");
    // This replaces the provider's earlier contents. A missing resource adds an empty string.
    provider_->load_from_data(css);
}

} // namespace orbelle::ui::gtk
