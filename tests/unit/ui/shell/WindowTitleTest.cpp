/*
 * Checks that the window title is the page's display name and the subtitle is the connected TV's
 * name, or a fixed text when no TV is connected.
 */
#include "ui/shell/WindowTitle.h"

#include <gtest/gtest.h>

namespace {

using orbelle::app::Page;
using orbelle::ui::WindowTitle;

TEST(WindowTitleTest, TheTitleNamesThePageAndTheSubtitleTheConnectedTv) {
    struct Case {
        Page page;
        std::optional<std::string> tv;
        WindowTitle shown;
    };
    for (const Case& c : {
             // An absent TV (nullopt) and a connected TV with an empty name differ: the first
             // reads "No TV connected", the second still gets a fallback name.
             Case{Page::Browser, std::nullopt, {"Browser", "No TV connected"}},
             Case{Page::Browser, "Living Room", {"Browser", "Living Room"}},
             Case{Page::Settings, "Living Room", {"Settings", "Living Room"}},
             Case{Page::Bookmarks, std::nullopt, {"Bookmarks", "No TV connected"}},
             Case{Page::LocalMedia, "Küche", {"Local Media", "Küche"}},
             Case{Page::About, std::nullopt, {"About", "No TV connected"}},
             Case{Page::RelatedApps, std::nullopt, {"More Apps", "No TV connected"}},
             // A connected TV that reports no name is still named.
             Case{Page::Browser, std::string(), {"Browser", "Razu TV"}},
         }) {
        EXPECT_EQ(WindowTitle::of(c.page, c.tv), c.shown) << c.shown.title << " / " << c.shown.subtitle;
    }
}

} // namespace
