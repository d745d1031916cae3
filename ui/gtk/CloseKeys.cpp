#include "ui/gtk/CloseKeys.h"

#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>

namespace orbelle::ui::gtk {

void CloseKeys::attach(Gtk::Window& window) {
    auto keys = Gtk::ShortcutController::create();
    // Whatever has the focus inside, as a dialog's Escape works.
    keys->set_scope(Gtk::ShortcutScope::LOCAL);
    keys->set_propagation_phase(Gtk::PropagationPhase::BUBBLE);
    auto close = Gtk::NamedAction::create("window.close");
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("Escape|<Control>w"), close));
    window.add_controller(keys);
}

} // namespace orbelle::ui::gtk
