/*
 * Checks that tr() returns the desktop form of each text listed in desktopWordings(), a table of
 * text and wording pairs. Texts without a phone word pass through unchanged.
 */
#include "app/base/Localization.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace {

using orbelle::app::desktopWordings;
using orbelle::app::tr;

// What a desktop user should not read: a phone or a tablet, its places, a
// tap, battery power, the App Store.
constexpr std::string_view kPhoneWords[] = {"iPad",  "iPhone",  "iOS",     "iCloud",   "tap",          "Tap",
                                            "phone", "tablet",  "battery", "Battery",  "App Store",    "Apple",
                                            "Settings app"};

// Each text must be unique and differ from its wording. Its wording must hold no word of
// kPhoneWords, and tr() must return exactly that wording.
TEST(DesktopWordings, EachWordingIsTheDesktopFormOfItsText) {
    std::set<std::string_view> keys;
    for (const auto& [text, wording] : desktopWordings()) {
        EXPECT_TRUE(keys.insert(text).second) << "twice: " << text;
        EXPECT_NE(text, wording);
        for (std::string_view word : kPhoneWords)
            EXPECT_EQ(wording.find(word), std::string_view::npos) << word << " in: " << wording;
        EXPECT_EQ(tr(text), wording);
    }
}

TEST(DesktopWordings, TheTextsUsersMetFirstReadAsOnADesktop) {
    const std::pair<const char*, const char*> cases[] = {
        {"Set up iCloud Drive", "Choose a sync folder"},
        {"Tap here to cast video:", "Click here to cast video:"},
        // Texts without a phone word stay as they are.
        {"Cancel", "Cancel"},
        {"Connect to Device", "Connect to Device"},
    };
    for (auto [text, shown] : cases)
        EXPECT_EQ(tr(text), shown);
    // These long texts are not compared whole: tr() must change them and remove the device name
    // and 'battery'.
    for (const char* text : {"Please turn on your Razu TV and connect it to the same Wi-Fi network as your iPad. Razu TV "
                             "discovering can take several minutes.\n\nIn case of issues, please restart iPad + Razu TV "
                             "+ Wi-Fi router. Also make sure to use the power adapter included with your device.",
                             "Please connect to a Razu TV by pressing the cast icon in the top menu.\n\nThe connection "
                             "closes automatically after 5 minutes of inactivity to save battery power. Please "
                             "reconnect if necessary."}) {
        const std::string shown = tr(text);
        EXPECT_NE(shown, text);
        EXPECT_EQ(shown.find("iPad"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("battery"), std::string::npos) << shown;
    }
}

} // namespace
