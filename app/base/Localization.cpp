#include "app/base/Localization.h"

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
    // Bookmarks: the sync folder stands where the phone has its iCloud account.
    {"Please open the Settings app, tap [your name], select iCloud and then enable iCloud Drive for Orbelle.",
     "Please open the settings of Orbelle and choose a sync folder for your bookmarks."},
    {"Synchronize and transfer your bookmarks between different Orbelle apps and different iOS devices by using "
     "backup and restore with the same iCloud account.",
     "Synchronize and transfer your bookmarks between different Orbelle apps and different computers by using "
     "backup and restore with the same sync folder."},
    {"WARNING: A restore will replace and override your current bookmarks with those stored in your iCloud "
     "account! All local changes are discarded and can not be reverted!",
     "WARNING: A restore will replace and override your current bookmarks with those stored in your sync folder! "
     "All local changes are discarded and can not be reverted!"},
    {"The backup of your bookmarks to iCloud is processed by the operating system in the background. It can take "
     "some time depending on your internet connection. Please wait at least 5 minutes before restoring the backup "
     "elsewhere.",
     "Your bookmarks were copied to the sync folder. A folder that is shared over the network can take some time "
     "to show the copy on other computers."},
    {"Backup to iCloud failed. Please try again later.", "Backup to the sync folder failed. Please try again later."},
    {"Restore from iCloud failed. Please try again later or no Backup was found.",
     "Restore from the sync folder failed. Please try again later or no Backup was found."},
    {"In order to cast your photos you need to grant 'Full Access' to your Photo Library. \n\nGo to Settings > Apps "
     ">\nOrbelle > Photos\n\nSwitch to 'Full Access'",
     "In order to cast your photos Orbelle needs to read your Pictures folder.\n\nAllow reading it in the "
     "permissions of the folder."},
    {"In order to cast your Videos & Music you have to grant permission to Media.\n\nGo to Settings > Apps > "
     "Orbelle\n\nSwitch on 'Media & Apple Music'",
     "In order to cast your Videos & Music Orbelle needs to read your Videos and Music folders.\n\nAllow reading "
     "them in the permissions of the folders."},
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
