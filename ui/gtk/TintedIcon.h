#pragma once

#include <gdkmm/rgba.h>
#include <gdkmm/texture.h>
#include <gtkmm/widget.h>

namespace orbelle::ui::gtk {

// An icon drawn from a picture's shape in its node's CSS colour, so that it
// takes the style's shade as text does (a light or a dark style, GTK_THEME).
// Left out of the accessibility tree: the control it sits in has the name.
class TintedIcon : public Gtk::Widget {
public:
    // The size GtkImage gives an icon of the normal size.
    static constexpr int kSize = 16;

    explicit TintedIcon(Glib::RefPtr<Gdk::Texture> shape);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Glib::RefPtr<Gdk::Texture> shape_;
    Glib::RefPtr<Gdk::Texture> tinted_;
    Gdk::RGBA tintedWith_;
};

} // namespace orbelle::ui::gtk
