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
    {"In order to cast your photos you need to grant 'Full Access' to your Photo Library. \n\nGo to Settings > Apps "
     ">\nOrbelle > Photos\n\nSwitch to 'Full Access'",
     "In order to cast your photos Orbelle needs to read your Pictures folder.\n\nAllow reading it in the "
     "permissions of the folder."},
    {"In order to cast your Videos & Music you have to grant permission to Media.\n\nGo to Settings > Apps > "
     "Orbelle\n\nSwitch on 'Media & Apple Music'",
     "In order to cast your Videos & Music Orbelle needs to read your Videos and Music folders.\n\nAllow reading "
     "them in the permissions of the folders."},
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
