#pragma once

#include <string_view>

namespace orbelle::ui {

// The style a GTK_THEME setting picks. The program's widgets and its own
// style sheet take their colours from one stylesheet, the style manager's:
// a GTK theme loaded beside it mixes two sets of colours, so the setting's
// light or dark variant becomes the style manager's scheme instead.
enum class ThemeChoice { Desktop, Light, Dark };

// "Name", "Name:dark", "Name-dark"; nothing set follows the desktop.
ThemeChoice themeChoice(std::string_view gtkTheme);

} // namespace orbelle::ui
