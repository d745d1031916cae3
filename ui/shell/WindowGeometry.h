#pragma once

namespace orbelle::app {
class AppSettings;
}

namespace orbelle::ui {

struct WindowGeometryLimits {
    int defaultWidth = 1100;
    int defaultHeight = 760;
    int minimumSide = 320;
    int maximumSide = 16384;
};

// The main window's size and maximised state, kept in the settings from
// one run to the next. A size the settings do not hold, or one no screen
// could show, gives the default.
struct WindowGeometry {
    using Limits = WindowGeometryLimits;

    static constexpr char kWidthKey[] = "windowWidth";
    static constexpr char kHeightKey[] = "windowHeight";
    static constexpr char kMaximizedKey[] = "windowMaximized";

    int width = 0;
    int height = 0;
    bool maximized = false;

    static WindowGeometry load(app::AppSettings& settings, const Limits& limits = {});
    // The size is the one the window has when not maximised.
    void save(app::AppSettings& settings) const;

    bool operator==(const WindowGeometry&) const = default;
};

} // namespace orbelle::ui
