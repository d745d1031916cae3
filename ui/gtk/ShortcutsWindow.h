#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkApplicationWindow GtkApplicationWindow;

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
    ShortcutsWindow() = default;
    ~ShortcutsWindow();
    ShortcutsWindow(const ShortcutsWindow&) = delete;
    ShortcutsWindow& operator=(const ShortcutsWindow&) = delete;

    // A main window that joined the application: the hidden copy
    // GtkApplication gave it is destroyed, and its Ctrl+? opens ours.
    void attach(Gtk::ApplicationWindow& parent);
    void present();

private:
    // The main window last attached while it lives (weak), else null.
    GtkApplicationWindow* parent_ = nullptr;
    // The window while it is open, else null.
    GtkWidget* window_ = nullptr;
};

} // namespace orbelle::ui::gtk
