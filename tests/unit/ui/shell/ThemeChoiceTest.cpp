/*
 * Checks how a theme setting string maps to a style: a blank or all-space setting follows the
 * desktop, and any named theme gives light or dark.
 */
#include "ui/shell/ThemeChoice.h"

#include <gtest/gtest.h>

namespace {

using orbelle::ui::ThemeChoice;

TEST(ThemeChoiceTest, TheSettingsVariantPicksTheStyleAndNoSettingFollowsTheDesktop) {
    // "Adwaita-dark:light" shows a dark name beats a light variant, and "Darkish" shows a bare
    // "dark" substring alone still gives light.
    const std::pair<const char*, ThemeChoice> cases[] = {
        {"", ThemeChoice::Desktop},
        {"  ", ThemeChoice::Desktop},
        {"Adwaita", ThemeChoice::Light},
        {"Adwaita:dark", ThemeChoice::Dark},
        {"Adwaita-dark", ThemeChoice::Dark},
        {"adwaita:DARK", ThemeChoice::Dark},
        {"Adwaita:light", ThemeChoice::Light},
        {"Default", ThemeChoice::Light},
        {"Darkish", ThemeChoice::Light},
        {"Adwaita-dark:light", ThemeChoice::Dark},
    };
    for (const auto& [setting, expected] : cases)
        EXPECT_EQ(orbelle::ui::themeChoice(setting), expected) << '"' << setting << '"';
}

} // namespace
