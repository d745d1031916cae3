#pragma once

namespace Gtk {
class Window;
}

namespace orbelle::ui::gtk {

// Escape and Ctrl+W close a secondary window as its close button does (its
// close-request handler decides what closing means).
class CloseKeys {
public:
    static void attach(Gtk::Window& window);
};

} // namespace orbelle::ui::gtk
