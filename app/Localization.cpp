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
    {"Some videos will not play until you disable the Low Power Mode under Settings > Battery. The Low Power Mode "
     "automatically disables when the battery level rises to a sufficient level again.",
     "Some videos will not play until you leave the power-saver mode in the system settings (Power). The "
     "power-saver mode may end by itself when the battery level rises to a sufficient level again."},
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
