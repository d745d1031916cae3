/*
 * Tests that a window size and maximized state saved through the settings come back in a new
 * settings object opened on the same files. It also tests that a stored size the loader rejects
 * falls back to the default 1100 by 760.
 */
#include "ui/shell/WindowGeometry.h"

#include "app/base/AppSettings.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using orbelle::app::AppSettings;
using orbelle::ui::WindowGeometry;

class WindowGeometryTest : public ::testing::Test {
protected:
    std::string settingsFile() const { return folder.path() + "/settings.ini"; }
    std::string groupFile() const { return folder.path() + "/group.ini"; }

    orbelletest::TempFolder folder{"orbelle-geometry"};
};

TEST_F(WindowGeometryTest, ASavedSizeAndStateComeBackInTheNextRun) {
    {
        AppSettings settings(settingsFile(), groupFile());
        // With nothing saved, load gives the default size, not maximized.
        EXPECT_EQ(WindowGeometry::load(settings), (WindowGeometry{1100, 760, false}));
        WindowGeometry{640, 480, true}.save(settings);
    }
    AppSettings nextRun(settingsFile(), groupFile());
    EXPECT_EQ(WindowGeometry::load(nextRun), (WindowGeometry{640, 480, true}));
    // Reading the raw file checks that the values reached the settings file, not only memory.
    std::ifstream file(settingsFile());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("windowWidth=640"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("windowMaximized=true"), std::string::npos) << text.str();
}

TEST_F(WindowGeometryTest, ASizeNoScreenCouldShowGivesTheDefault) {
    struct Case {
        const char* width;
        const char* height;
        int shownWidth;
        int shownHeight;
    };
    // The cases bracket the accepted range: 320 and 16384 pass, while 319 and 16385 fall back to
    // the default. Negative, non-numeric, empty and too-large-for-int text also fall back.
    for (const Case& c : {
             Case{"600", "400", 600, 400},
             Case{"320", "16384", 320, 16384},
             Case{"319", "400", 1100, 760},
             Case{"600", "16385", 1100, 760},
             Case{"-600", "400", 1100, 760},
             Case{"wide", "400", 1100, 760},
             Case{"600", "", 1100, 760},
             Case{"99999999999999999999", "400", 1100, 760},
         }) {
        AppSettings settings(settingsFile(), groupFile());
        settings.setText(WindowGeometry::kWidthKey, c.width);
        settings.setText(WindowGeometry::kHeightKey, c.height);
        const WindowGeometry loaded = WindowGeometry::load(settings);
        EXPECT_EQ(loaded.width, c.shownWidth) << c.width << "x" << c.height;
        EXPECT_EQ(loaded.height, c.shownHeight) << c.width << "x" << c.height;
    }
}

} // namespace
