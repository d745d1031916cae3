/*
 * Reads the window's size and maximised flag from the settings, falling back to the default size,
 * and writes all three back under the same keys.
 */
#include "ui/shell/WindowGeometry.h"

#include "app/base/AppSettings.h"

namespace orbelle::ui {

WindowGeometry WindowGeometry::load(app::AppSettings& settings, const Limits& limits) {
    const long long width = settings.integer(kWidthKey);
    const long long height = settings.integer(kHeightKey);
    // Bounds are inclusive: with the default limits, 320 and 16384 pass, while 319 fails.
    auto fits = [&limits](long long side) { return side >= limits.minimumSide && side <= limits.maximumSide; };
    // The maximised flag is taken as stored, whether or not the size passes.
    WindowGeometry geometry{limits.defaultWidth, limits.defaultHeight, settings.boolValue(kMaximizedKey)};
    // Both or neither: half a stored size is no size.
    if (fits(width) && fits(height)) {
        geometry.width = static_cast<int>(width);
        geometry.height = static_cast<int>(height);
    }
    return geometry;
}

void WindowGeometry::save(app::AppSettings& settings) const {
    settings.setInteger(kWidthKey, width);
    settings.setInteger(kHeightKey, height);
    settings.setBool(kMaximizedKey, maximized);
}

} // namespace orbelle::ui
