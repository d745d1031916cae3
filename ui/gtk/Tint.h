#pragma once

#include <gdkmm/rgba.h>
#include <gdkmm/texture.h>

namespace orbelle::ui::gtk {

// The picture in one colour: each pixel keeps its opacity and takes the
// colour (icons drawn in black, shown in the palette's colours).
Glib::RefPtr<Gdk::Texture> tint(const Glib::RefPtr<Gdk::Texture>& texture, const Gdk::RGBA& colour);

} // namespace orbelle::ui::gtk
