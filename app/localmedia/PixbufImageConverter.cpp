/*
 * Loads an image with gdk-pixbuf, turns it upright by its embedded orientation, scales it down to
 * fit maxWidth by maxHeight without enlarging, lays it on a white background and writes it as JPEG
 * of quality 70. Returns false on any failure, logging those with an error message.
 */
#include "app/localmedia/PixbufImageConverter.h"

#include "app/base/AppLog.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "localmedia";

// Lets unique_ptr drop each pixbuf reference on every return path.
struct Unref {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

struct FreeError {
    void operator()(GError* error) const { g_error_free(error); }
};
} // namespace

bool PixbufImageConverter::convertToJpeg(const std::string& input, const std::string& output, int maxWidth,
                                         int maxHeight) {
    GError* rawError = nullptr;
    Pixbuf loaded(gdk_pixbuf_new_from_file(input.c_str(), &rawError));
    // Owns any load error from here, so its message is freed whether or not loading failed.
    std::unique_ptr<GError, FreeError> error(rawError);
    if (!loaded) {
        APPLOGW("cannot read the image %s: %s", input.c_str(), error ? error->message : "?");
        return false;
    }
    // gdk_pixbuf_apply_embedded_orientation returns a new reference, so it needs its own owner
    // beside loaded.
    Pixbuf upright(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
    if (!upright)
        return false;
    const int width = gdk_pixbuf_get_width(upright.get());
    const int height = gdk_pixbuf_get_height(upright.get());
    // The smallest ratio wins, capped at 1: a 4000x3000 image in a 1920x1080 box gets min(1, 0.48,
    // 0.36) = 0.36 and becomes 1440x1080, while an 800x600 image keeps scale 1.
    const double scale = std::min({1.0, static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height});
    // The floor of 1 keeps a very thin image from rounding to a zero-sized target.
    const int newWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int newHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    // JPEG has no alpha: transparent parts become white.
    Pixbuf flat(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, newWidth, newHeight));
    if (!flat)
        return false;
    // Opaque white in RGBA, so composited transparent pixels end up white.
    gdk_pixbuf_fill(flat.get(), 0xffffffff);
    gdk_pixbuf_composite(upright.get(), flat.get(), 0, 0, newWidth, newHeight, 0, 0, scale, scale,
                         GDK_INTERP_BILINEAR, 255);
    // Cleared for reuse; error.reset below frees any earlier error before taking the new one.
    rawError = nullptr;
    const gboolean saved = gdk_pixbuf_save(flat.get(), output.c_str(), "jpeg", &rawError, "quality", "70", nullptr);
    error.reset(rawError);
    if (!saved) {
        APPLOGW("cannot write %s: %s", output.c_str(), error ? error->message : "?");
        return false;
    }
    return true;
}

} // namespace orbelle::app
