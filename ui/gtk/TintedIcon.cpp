#include "ui/gtk/TintedIcon.h"

#include "ui/gtk/Tint.h"

#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>

namespace orbelle::ui::gtk {

TintedIcon::TintedIcon(Glib::RefPtr<Gdk::Texture> shape) : shape_(std::move(shape)) {
    // Before it is shown: the role cannot change once it is on screen.
    g_object_set(G_OBJECT(gobj()), "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr);
}

Gtk::SizeRequestMode TintedIcon::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void TintedIcon::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                               int& naturalBaseline) const {
    minimum = natural = kSize;
    minimumBaseline = naturalBaseline = -1;
}

void TintedIcon::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // Drawn after the style is settled: a new colour (the style switched)
    // redraws the widget, and the shape is tinted again then.
    const Gdk::RGBA colour = get_style_context()->get_color();
    if (!tinted_ || colour != tintedWith_) {
        tinted_ = tint(shape_, colour);
        tintedWith_ = colour;
    }
    const int side = std::min(get_width(), get_height());
    snapshot->append_texture(tinted_, Gdk::Rectangle((get_width() - side) / 2, (get_height() - side) / 2, side, side));
}

} // namespace orbelle::ui::gtk
