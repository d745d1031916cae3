#include "ui/gtk/AlertRoles.h"

#include "app/base/Localization.h"

#include <glib.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace orbelle::ui::gtk {
namespace {

// Answers that leave everything as it was.
constexpr std::string_view kCancelWords[] = {"Cancel", "No", "Close", "Deny", "Not now", "Later"};

// Answers that cannot be undone: the alert's title (empty: any alert) and
// the button.
struct Destructive {
    std::string_view title;
    std::string_view button;
};
constexpr Destructive kDestructive[] = {
    // The backup replaces the bookmarks.
    {"", "Restore"},
    // Every optimized file goes.
    {"Clear cache", "OK"},
    // The video on the TV starts over.
    {"Video loaded?", "No, please try again."},
};

// Past these, the answers are a list (count of answers, characters of one).
constexpr std::size_t kMostAnswersInRow = 4;
constexpr std::size_t kLongestAnswer = 40;

// Never suggested: the safe answer is the other one.
constexpr std::string_view kNeverSuggested[] = {"Allow"};

// Both the words the screen gave and their desktop form.
bool says(const std::string& shown, std::string_view english) {
    return shown == english || shown == app::tr(english);
}

bool saysAny(const std::string& shown, const auto& words) {
    return std::any_of(std::begin(words), std::end(words), [&](std::string_view word) { return says(shown, word); });
}

} // namespace

AlertRoles AlertRoles::of(const Alert& alert) {
    AlertRoles roles;
    const int count = static_cast<int>(alert.buttons.size());
    const bool named = alert.cancel && *alert.cancel >= 0 && *alert.cancel < count;
    if (named)
        roles.cancel = alert.cancel;
    for (int index = 0; index < count && !roles.cancel; ++index) {
        if (saysAny(alert.buttons[index], kCancelWords))
            roles.cancel = index;
    }
    // A lone button only acknowledges.
    if (!roles.cancel && count == 1)
        roles.cancel = 0;
    for (int index = 0; index < count && !roles.destructive; ++index) {
        for (const Destructive& row : kDestructive) {
            if ((row.title.empty() || says(alert.title, row.title)) && says(alert.buttons[index], row.button) &&
                roles.cancel != index)
                roles.destructive = index;
        }
    }
    std::optional<int> other;
    int others = 0;
    for (int index = 0; index < count; ++index) {
        if (index == roles.cancel || index == roles.destructive)
            continue;
        ++others;
        other = index;
    }
    if (count == 1)
        roles.suggested = 0;
    else if (others == 1 && !saysAny(alert.buttons[*other], kNeverSuggested))
        roles.suggested = other;
    const bool longAnswer = std::any_of(alert.buttons.begin(), alert.buttons.end(), [](const std::string& button) {
        return g_utf8_strlen(button.c_str(), static_cast<gssize>(button.size())) >
               static_cast<glong>(kLongestAnswer);
    });
    roles.choiceList = static_cast<std::size_t>(others) > kMostAnswersInRow || longAnswer;
    roles.byDefault = roles.suggested;
    if (!roles.byDefault && (named || roles.destructive))
        roles.byDefault = roles.cancel;
    return roles;
}

} // namespace orbelle::ui::gtk
