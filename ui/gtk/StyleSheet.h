#pragma once

#include <glibmm/refptr.h>

namespace Gdk {
class Display;
}
namespace Gtk {
class CssProvider;
}

namespace orbelle::ui::gtk {

// The program's style sheet on a display: style.css of the resources, and
// style-dark.css after it while the style manager is dark (the desktop's
// preference or GTK_THEME's variant), as libadwaita's applications load
// theirs. Main thread only.
class StyleSheet {
public:
    static constexpr char kStyle[] = "style.css";
    static constexpr char kDarkStyle[] = "style-dark.css";

    explicit StyleSheet(const Glib::RefPtr<Gdk::Display>& display);
    ~StyleSheet();
    StyleSheet(const StyleSheet&) = delete;
    StyleSheet& operator=(const StyleSheet&) = delete;

private:
    void load();

    Glib::RefPtr<Gtk::CssProvider> provider_;
    unsigned long darkWatch_ = 0;
};

} // namespace orbelle::ui::gtk
