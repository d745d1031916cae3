/*
 * Builds the header's title from the page on top and its subtitle from the connected TV's name, or
 * from the translated no-TV text.
 */
#include "ui/shell/WindowTitle.h"

#include "app/base/Localization.h"

namespace orbelle::ui {

std::string WindowTitle::pageTitle(app::Page page) {
    switch (page) {
    case app::Page::Browser:
        return app::tr("Browser");
    case app::Page::Settings:
        return app::tr("Settings");
    case app::Page::Bookmarks:
        return app::tr("Bookmarks");
    case app::Page::LocalMedia:
        return app::tr("Local Media");
    case app::Page::About:
        return app::tr("About");
    case app::Page::RelatedApps:
        return app::tr("More Apps");
    }
    // Reached only by a value outside the listed pages, which gives an empty title.
    return {};
}

WindowTitle WindowTitle::of(app::Page page, const std::optional<std::string>& connectedTv) {
    // A TV without a name still is one: never an empty subtitle for it.
    std::string subtitle = connectedTv ? (connectedTv->empty() ? app::tr("Razu TV") : *connectedTv) : app::tr(kNoTv);
    return {pageTitle(page), std::move(subtitle)};
}

} // namespace orbelle::ui
