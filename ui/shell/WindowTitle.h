#pragma once

#include "app/base/Navigator.h"

#include <optional>
#include <string>

namespace orbelle::ui {

// What the window's header says: the page on top as its title, the
// connected TV (or that none is) as its subtitle.
struct WindowTitle {
    static constexpr char kNoTv[] = "No TV connected";

    std::string title;
    std::string subtitle;

    // `connectedTv` is the TV's name while one is connected.
    static WindowTitle of(app::Page page, const std::optional<std::string>& connectedTv);
    static std::string pageTitle(app::Page page);

    bool operator==(const WindowTitle&) const = default;
};

} // namespace orbelle::ui
