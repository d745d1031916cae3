/*
 * Recolours a texture: the pixels are downloaded into a Cairo surface, a flat colour is painted
 * through their alpha, and the result is wrapped in a new memory texture in the same byte layout.
 */
#include "ui/gtk/Tint.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdkmm/memorytexture.h>
#include <glibmm/bytes.h>

namespace orbelle::ui::gtk {

Glib::RefPtr<Gdk::Texture> tint(const Glib::RefPtr<Gdk::Texture>& texture, const Gdk::RGBA& colour) {
    const int width = texture->get_width();
    const int height = texture->get_height();
    // Cairo's ARGB32 is the premultiplied layout gdk_texture_download writes
    // (B, G, R, A bytes on this little-endian machine).
    auto picture = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, width, height);
    // Cairo requires flush before writing a surface's memory directly, and mark_dirty after.
    picture->flush();
    texture->download(picture->get_data(), picture->get_stride());
    picture->mark_dirty();

    auto tinted = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, width, height);
    {
        auto context = Cairo::Context::create(tinted);
        context->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), colour.get_alpha());
        // Only the alpha of the picture is used. For example, a pixel at alpha 0.5 under opaque
        // red becomes premultiplied red 0.5 with alpha 0.5.
        context->mask(picture, 0, 0);
    }
    tinted->flush();
    const auto stride = static_cast<gsize>(tinted->get_stride());
    // The stride may exceed width times 4, so the length counts whole rows.
    auto bytes = Glib::Bytes::create(tinted->get_data(), stride * static_cast<gsize>(height));
    // This format names the same premultiplied B, G, R, A layout Cairo wrote.
    return Gdk::MemoryTexture::create(width, height, Gdk::MemoryTexture::Format::B8G8R8A8_PREMULTIPLIED, bytes, stride);
}

} // namespace orbelle::ui::gtk
