/*
 * Maps a GTK_THEME value to Desktop, Light or Dark by lowercasing it and splitting it into a name
 * and an optional variant.
 */
#include "ui/shell/ThemeChoice.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace orbelle::ui {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

} // namespace

ThemeChoice themeChoice(std::string_view gtkTheme) {
    const std::string theme = lower(gtkTheme);
    // Empty or blank (spaces and tabs only) counts as unset.
    if (theme.find_first_not_of(" \t") == std::string::npos)
        return ThemeChoice::Desktop;
    // GTK's own syntax: a name, then ":" and the variant.
    const std::size_t colon = theme.find(':');
    // Without a colon, substr(0, npos) keeps the whole string as the name.
    const std::string_view name = std::string_view(theme).substr(0, colon);
    const std::string_view variant =
        colon == std::string::npos ? std::string_view() : std::string_view(theme).substr(colon + 1);
    // "Adwaita:Dark" and "adwaita-dark" both give Dark; anything else gives Light.
    return variant == "dark" || name.ends_with("-dark") ? ThemeChoice::Dark : ThemeChoice::Light;
}

} // namespace orbelle::ui
