#pragma once

#include "ui/base/AlertPresenter.h"

#include <optional>

namespace orbelle::ui::gtk {

// Which of an alert's buttons the desktop treats specially: the one Escape
// and the close button answer with, the suggested one, the one that cannot
// be undone. Read from the buttons' words, so every alert gets them
// without its screen saying so. Plain rule: no toolkit.
struct AlertRoles {
    std::optional<int> cancel;
    std::optional<int> suggested;
    std::optional<int> destructive;
    // The one Return gives and the keyboard starts on: the suggested one;
    // with none (a choice among many), the cancel one where the screen
    // named it or where an answer cannot be undone. Never the destructive
    // one.
    std::optional<int> byDefault = std::nullopt;
    // The answers other than cancel are a list to choose from (many, or
    // long names a TV or a page gave): shown as a scrolling list whose
    // entries are cut short, so the dialog stays within the screen.
    bool choiceList = false;

    static AlertRoles of(const Alert& alert);

    bool operator==(const AlertRoles&) const = default;
};

} // namespace orbelle::ui::gtk
