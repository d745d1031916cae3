#pragma once

// The settings defaults and migrations, in five blocks run in order on
// every launch, each only while its flag is false; everything they change
// is saved at once, and a launch with every flag set writes nothing.

#include <functional>
#include <map>
#include <string>

namespace orbelle::app {

class AppSettings;

class FirstRunDefaults {
public:
    struct Plan {
        std::map<std::string, std::string> changes;
        bool writeFirstBookmarks = false;
    };

    // Pure: what the blocks change, given the stored values (read answers
    // the empty text for a missing key); the text for "adblocker_update" is
    // asked only when the first block runs.
    static Plan plan(const std::function<std::string(const std::string&)>& read,
                     const std::function<std::string()>& adblockerUpdateText);

    // "17-05-2023 18:51" ("dd-MM-yyyy HH:mm") in the local time zone, as the
    // locale's short date and short time. localeName empty: the default
    // locale (from the environment).
    static std::string adblockerUpdateText(const std::string& localeName = {});

    // Runs the plan on the store with one save; the bookmark writer (may be
    // empty) runs when the first block runs.
    static Plan apply(AppSettings& settings, const std::function<void()>& writeFirstBookmarks);
};

} // namespace orbelle::app
