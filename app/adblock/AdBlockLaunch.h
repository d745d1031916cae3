#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace orbelle::adblock {
class AdBlocker;
}
namespace tidelink::base {
class MainQueue;
}

namespace orbelle::app {

class AppSettings;
class NotificationCenter;

// Launch step 7: the ad-block lists into the documents folder, and loaded
// when ad blocking is on.
class AdBlockLaunch {
public:
    // In the order they are copied.
    static constexpr std::array<const char*, 4> kListFiles = {"easylist.txt", "easylist.json", "blocklist.txt",
                                                              "blocklist_ips.txt"};
    // A bundled first copy by file name, or none.
    using BundleReader = std::function<std::optional<std::string>(const std::string& fileName)>;

    // Copies each list that the documents folder lacks from the bundle; an
    // existing file is never touched, a failed copy is logged.
    static void copyMissingLists(const std::string& documents, const BundleReader& bundle);
    // The copies, then with ad blocking on the three loads, on this thread.
    static void loadAdblocker(const std::string& documents, const BundleReader& bundle, bool adblockerOn,
                              adblock::AdBlocker& blocker);
    // The program's built-in first copies (its GResources).
    static std::optional<std::string> bundledList(const std::string& fileName);
    // What the list holder needs of the application; each outlives it.
    struct Context {
        tidelink::base::MainQueue& mainQueue;
        AppSettings& settings;
        NotificationCenter& notifications;
        std::string documents;
        // The application's one list holder.
        adblock::AdBlocker& blocker;
    };
    // Sets the list holder up for this application (its documents
    // folder, the list sources, the HTTP client; the update's stamp and
    // "reloadAdblocker" go through the main queue) and returns step 7.
    static std::function<void()> prepare(const Context& context);
    // Now as the locale's short date and short time ("adblocker_update").
    static std::string updateStamp();
};

} // namespace orbelle::app
