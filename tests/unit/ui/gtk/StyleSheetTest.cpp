// The program's style sheet on the display follows the style manager while
// the program runs: the brand's blue text stays readable on the window when
// the desktop turns dark and back.

#include "GtkTestEnvironment.h"
#include "main/Bundle.h"
#include "ui/gtk/StyleSheet.h"

#include <adwaita.h>
#include <gdkmm/display.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <cmath>

namespace {

// Relative luminance of an sRGB colour. Each channel is linearised, with a straight division below
// 0.03928 and a 2.4 power curve above it, and the channels are then weighted by how bright they
// look.
double luminance(const GdkRGBA& colour) {
    auto linear = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

// The contrast ratio runs from 1, for the same colour, to 21. For example, white against black
// gives (1 + 0.05) / (0 + 0.05) = 21. The 0.05 offsets keep black from dividing by zero.
double contrast(const GdkRGBA& first, const GdkRGBA& second) {
    const double a = luminance(first) + 0.05;
    const double b = luminance(second) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

// The playback bar's times are in the brand's text blue.
struct Shown {
    GdkRGBA text;
    GdkRGBA window;
};

// Reads the label's computed text colour and looks up the named colour window_bg_color in its
// style context. The lookup is expected to succeed in both schemes.
Shown timeOnWindow(Gtk::Label& time) {
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(time.gobj()));
    Shown shown{};
    gtk_style_context_get_color(style, &shown.text);
    EXPECT_TRUE(gtk_style_context_lookup_color(style, "window_bg_color", &shown.window));
    return shown;
}

TEST(StyleSheetTest, TheBrandsTextStaysReadableWhenTheStyleTurnsDarkAndBack) {
    orbelletest::gtkApplication();
    adw_init();
    orbelle::app::Bundle::registerResources();
    AdwStyleManager* styles = adw_style_manager_get_default();
    // Forcing light before the sheet is made ensures the first reading is taken in the light
    // scheme.
    adw_style_manager_set_color_scheme(styles, ADW_COLOR_SCHEME_FORCE_LIGHT);
    orbelle::ui::gtk::StyleSheet sheet(Gdk::Display::get_default());
    Gtk::Label time("0:00");
    time.add_css_class("playback-time");

    const Shown light = timeOnWindow(time);
    // 4.5 is the usual minimum contrast for body text.
    EXPECT_GE(contrast(light.text, light.window), 4.5);
    adw_style_manager_set_color_scheme(styles, ADW_COLOR_SCHEME_FORCE_DARK);
    // Waits until the manager reports dark, then drains the loop so pending style updates are
    // applied before reading.
    ASSERT_TRUE(orbelletest::spinUntil([&] { return adw_style_manager_get_dark(styles); }));
    orbelletest::drainMainLoop();
    const Shown dark = timeOnWindow(time);
    EXPECT_LT(luminance(dark.window), luminance(light.window));
    EXPECT_GE(contrast(dark.text, dark.window), 4.5);
    adw_style_manager_set_color_scheme(styles, ADW_COLOR_SCHEME_FORCE_LIGHT);
    ASSERT_TRUE(orbelletest::spinUntil([&] { return !adw_style_manager_get_dark(styles); }));
    orbelletest::drainMainLoop();
    const Shown again = timeOnWindow(time);
    // Returning to light must restore exactly the original text colour, not just some readable
    // one.
    EXPECT_TRUE(gdk_rgba_equal(&again.text, &light.text));
}

} // namespace
