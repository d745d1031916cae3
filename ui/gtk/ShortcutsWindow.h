#pragma once

typedef struct _GtkWidget GtkWidget;

namespace Gtk {
class ApplicationWindow;
}

namespace orbelle::ui::gtk {

// The keyboard shortcuts window of the main window (win.show-help-overlay,
// Ctrl+?): made from the application's gtk/help-overlay.ui each time it is
// asked for and destroyed when it closes. GtkApplication's own is made
// hidden whenever the window joins the application and only ever hidden
// again; a hidden window among GTK's windows crashes the program when a
// screen reader asks for a window that went. Main thread only.
class ShortcutsWindow {
public:
    explicit ShortcutsWindow(Gtk::ApplicationWindow& parent);
    ~ShortcutsWindow();
    ShortcutsWindow(const ShortcutsWindow&) = delete;
    ShortcutsWindow& operator=(const ShortcutsWindow&) = delete;

    // Destroys the hidden one GtkApplication gave the window as it joined
    // the application; again after each time it joins anew.
    void dropApplicationCopy();
    void present();

private:
    Gtk::ApplicationWindow& parent_;
    // The window while it is open, else null.
    GtkWidget* window_ = nullptr;
};

} // namespace orbelle::ui::gtk
