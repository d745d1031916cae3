/*
 * Turns an English screen text into what the user reads. A fixed table first replaces texts that
 * speak of a phone, iCloud, the Settings app, taps, battery power or the App Store with a desktop
 * wording, and that wording is returned as it is, without going through the message catalogue.
 * Every other text is looked up in the gettext domain "orbelle" with the English text as its key,
 * and gettext hands back the key itself when no translation is found. desktopWordings exposes the
 * same table, so other code can list the texts that are replaced.
 */
#include "app/base/Localization.h"

#include <libintl.h>

#include <string>
#include <utility>

namespace orbelle::app {

namespace {
// The desktop wording of texts that name a phone, its places (iCloud, the
// Settings app, the App Store), a tap or battery power. The keys are the
// texts the screens are written with.
constexpr std::pair<std::string_view, std::string_view> kDesktopWordings[] = {
    // Sync folder: it stands where the phone has its iCloud account.
    {"An item is downloading from iCloud. Please wait.", "An item is downloading from the sync folder. Please wait."},
    {"Please open the Settings app, tap [your name], select iCloud and then enable iCloud Drive for Orbelle.",
     "Please open the settings of Orbelle and choose a sync folder for your bookmarks."},
    {"Set up iCloud Drive", "Choose a sync folder"},
    {"Synchronize and transfer your bookmarks between different Orbelle apps and different iOS devices by using "
     "backup and restore with the same iCloud account.",
     "Synchronize and transfer your bookmarks between different Orbelle apps and different computers by using "
     "backup and restore with the same sync folder."},
    {"Note: If you plan to reset your device, please create a backup of your bookmarks beforehand. You can restore "
     "the backup later after resetting your device.",
     "Note: If you plan to reinstall your computer, please create a backup of your bookmarks beforehand. You can "
     "restore the backup later after reinstalling it."},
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

    // The phone's settings and power.
    {"Some videos will not play until you disable the Low Power Mode under Settings > Battery. The Low Power Mode "
     "automatically disables when the battery level rises to a sufficient level again.",
     "Some videos will not play until you leave the power-saver mode in the system settings (Power)."},
    {"For the best experience, please disable the Low Data Mode.\n\n1. Go to Settings and tap Wi-Fi.\n\n2. Tap the "
     "Info button next to the Wi-Fi network that you're connected to.\n\n3. Turn off Low Data Mode.\n\nThank you!",
     "For the best experience, please use a connection that is not metered.\n\n1. Open the network settings of "
     "your desktop.\n\n2. Open the details of the connection you use.\n\n3. Turn off \"Metered connection\".\n\n"
     "Thank you!"},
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
    {"My iOS device and version is:", "My computer and its system version:"},

    // This computer in place of the iPad.
    {"There was an error initializing\nOrbelle, because the connection is blocked by another\nApp on your iPad.\n"
     "Please reboot your iPad\nand restart Orbelle.",
     "There was an error initializing\nOrbelle, because the connection is blocked by another\nprogram on this "
     "computer.\nPlease restart your computer\nand restart Orbelle."},
    {"Please turn on your Razu TV and connect it to the same Wi-Fi network as your iPad. Razu TV discovering can "
     "take several minutes.\n\nIn case of issues, please restart iPad + Razu TV + Wi-Fi router. Also make sure to "
     "use the power adapter included with your device.",
     "Please turn on your Razu TV and connect it to the same network as this computer. Razu TV discovering can "
     "take several minutes.\n\nIn case of issues, please restart this computer, your Razu TV and your Wi-Fi "
     "router. Also make sure to use the power adapter included with your Razu TV."},
    {"Please wait until the connection is established. Make sure that your Razu TV is powered on. It can take "
     "several minutes to connect to your Razu TV.\n\nIf this message persists, please reboot your iPad, Razu TV "
     "and Wi-Fi router and try again.",
     "Please wait until the connection is established. Make sure that your Razu TV is powered on. It can take "
     "several minutes to connect to your Razu TV.\n\nIf this message persists, please restart this computer, "
     "your Razu TV and your Wi-Fi router and try again."},
    {"An error occurred while connecting to your local network.\n\nPlease restart your iPad\nand start Orbelle "
     "again.\n\nThank you!",
     "An error occurred while connecting to your local network.\n\nPlease restart your computer\nand start "
     "Orbelle again.\n\nThank you!"},

    // A click in place of a tap.
    {"This App automatically connects to the first discovered Razu TV in your network. If you have multiple Razu "
     "TV devices you may consider disabling this option in the Settings. You can manually connect to a different "
     "Razu TV by tapping the blue cast icon in the top right corner.",
     "Orbelle automatically connects to the first discovered Razu TV in your network. If you have multiple Razu "
     "TV devices you may consider disabling this option in the Settings. You can manually connect to a different "
     "Razu TV by clicking the blue cast icon in the top right corner."},
    {"This App automatically rejoins to your last Razu TV. You can manually connect to a different Razu TV by "
     "tapping the blue cast icon in the top right corner.",
     "Orbelle automatically rejoins your last Razu TV. You can manually connect to a different Razu TV by "
     "clicking the blue cast icon in the top right corner."},
    {"To connect to a different Razu TV please disconnect and reconnect by tapping the blue cast icon in the top "
     "right corner.",
     "To connect to a different Razu TV please disconnect and reconnect by clicking the blue cast icon in the top "
     "right corner."},
    {"Please connect to a Razu TV by pressing the cast icon in the top menu.\n\nThe connection closes "
     "automatically after 5 minutes of inactivity to save battery power. Please reconnect if necessary.",
     "Please connect to a Razu TV by clicking the cast icon in the top bar.\n\nThe connection closes "
     "automatically after 5 minutes of inactivity to save energy. Please reconnect if necessary."},
    {"Tap here to cast video:", "Click here to cast video:"},
    {"Tap here to skip Video-Ad", "Click here to skip Video-Ad"},
    {"External Videos detected. Tap here to open video.", "External Videos detected. Click here to open video."},
    {"If this video contains any ads tap the 'Skip Video-Ad' button. Please wait until the main movie begins "
     "before pressing the 'Cast now' button. After tapping the 'Cast now' button you can minimze this video by "
     "pressing the 'Done' button in top of this window.",
     "If this video contains any ads click the 'Skip Video-Ad' button. Please wait until the main movie begins "
     "before clicking the 'Cast now' button. After clicking the 'Cast now' button you can leave the full screen "
     "with the Escape key."},

    // A review in place of the App Store's.
    {"Please try again. If this message persists, this video is not yet supported. Please report this video before "
     "leaving a negative comment on the App Store. Then we can try to add support for that website.",
     "Please try again. If this message persists, this video is not yet supported. Please report this video before "
     "leaving a negative review. Then we can try to add support for that website."},
};
} // namespace

// The span views the static array directly, so it stays valid for the whole program and reflects
// exactly what tr matches against.
std::span<const std::pair<std::string_view, std::string_view>> desktopWordings() {
    return kDesktopWordings;
}

// Example: "Tap here to cast video:" returns "Click here to cast video:" from the table, while a
// text that is not in the table, such as a plain button label, goes on to the catalogue.
std::string tr(std::string_view english) {
    // A linear scan with an exact match, including case, punctuation and line breaks, so a text
    // that differs by a single character is not replaced and falls through to the catalogue.
    for (const auto& [phone, desktop] : kDesktopWordings)
        if (phone == english)
            return std::string(desktop);
    // The copy is needed because a string_view need not end with a null character, and dgettext
    // reads a C string up to its terminator.
    const std::string key(english);
    // The domain is named on each call rather than taken from textdomain, so the lookup does not
    // depend on the process-wide default domain.
    return ::dgettext("orbelle", key.c_str());
}

} // namespace orbelle::app
