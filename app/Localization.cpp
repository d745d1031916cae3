#include "app/Localization.h"

#include <libintl.h>

#include <string>
#include <utility>

namespace orbelle::app {

namespace {
// Texts that name places that exist only on the phone, in their Linux
// wording. Later screens add their rows.
constexpr std::pair<std::string_view, std::string_view> kLinuxWordings[] = {
    {"An item is downloading from iCloud. Please wait.", "An item is downloading from the sync folder. Please wait."},
    {"Please set up a Mail account in the Settings app and try again.",
     "Please choose a default mail program in your desktop's settings and try again."},
};
} // namespace

std::string tr(std::string_view english) {
    for (const auto& [phone, desktop] : kLinuxWordings)
        if (phone == english)
            return std::string(desktop);
    const std::string key(english);
    return ::dgettext("orbelle", key.c_str());
}

} // namespace orbelle::app
