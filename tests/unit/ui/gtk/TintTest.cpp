#include "ui/gtk/Tint.h"

#include <gdkmm/memorytexture.h>
#include <glibmm/bytes.h>
#include <gtkmm/init.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orbelle::ui::gtk {
namespace {

// Straight (not premultiplied) RGBA pixels, one row.
Glib::RefPtr<Gdk::Texture> row(const std::vector<std::uint8_t>& rgba) {
    const int width = static_cast<int>(rgba.size() / 4);
    auto bytes = Glib::Bytes::create(rgba.data(), rgba.size());
    return Gdk::MemoryTexture::create(width, 1, Gdk::MemoryTexture::Format::R8G8B8A8, bytes, rgba.size());
}

std::vector<std::uint8_t> pixels(const Glib::RefPtr<Gdk::Texture>& texture) {
    // Downloaded as premultiplied B, G, R, A bytes (little endian ARGB32).
    std::vector<std::uint8_t> data(static_cast<size_t>(texture->get_width()) * 4);
    texture->download(data.data(), data.size());
    return data;
}

TEST(Tint, EveryPixelKeepsItsOpacityAndTakesTheColour) {
    // gtkmm's wrappers for what GDK hands back; no display is opened.
    Gtk::init_gtkmm_internals();
    // Opaque black, opaque white, half-transparent red, transparent green.
    const auto source = row({0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 128, 0, 255, 0, 0});
    const auto tinted = tint(source, Gdk::RGBA(0.0, 0.0, 1.0, 1.0));
    ASSERT_EQ(tinted->get_width(), 4);
    const auto out = pixels(tinted);
    const std::uint8_t expectedAlpha[] = {255, 255, 128, 0};
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t blue = out[i * 4], green = out[i * 4 + 1], red = out[i * 4 + 2], alpha = out[i * 4 + 3];
        EXPECT_NEAR(alpha, expectedAlpha[i], 1) << i;
        EXPECT_EQ(red, 0) << i;
        EXPECT_EQ(green, 0) << i;
        // Premultiplied: blue at full strength equals the opacity.
        EXPECT_NEAR(blue, alpha, 1) << i;
    }
}

} // namespace
} // namespace orbelle::ui::gtk
