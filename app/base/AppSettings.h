#pragma once

// The user's settings ("user defaults"): settings.ini, and the app-group
// suite group.orbelle.ini for "externUrl". Values are key-file text:
// booleans "true"/"false", numbers written with std::to_chars. A missing
// key reads as false, 0 or the empty text. A settings.ini that is no key
// file is moved aside when the settings are opened (what parsed is kept).
// Main thread, except that the stack reads and writes its persisted ids
// through store() on its own threads (the store locks).

#include "platform/linux/KeyFileStore.h"

#include <map>
#include <string>

namespace orbelle::app {

class AppPaths;

namespace setting {
inline constexpr char kPlaybar[] = "playbar";
inline constexpr char kAutoconnect[] = "autoconnect";
inline constexpr char kHomepage[] = "homepage";
inline constexpr char kFakeUserAgent[] = "fakeuseragent";
inline constexpr char kAdblocker[] = "adblocker";
inline constexpr char kAdblockerUpdate[] = "adblocker_update";
inline constexpr char kAutolock[] = "autolock";
inline constexpr char kInterval[] = "interval";
inline constexpr char kGai[] = "gai";
inline constexpr char kShowIntroDone[] = "showIntroDone";
inline constexpr char kLastPlayerId[] = "lastPlayerId";
inline constexpr char kFileUrl[] = "fileUrl";
inline constexpr char kUserAgent[] = "UserAgent";
inline constexpr char kExternUrl[] = "externUrl"; // in the group suite
inline constexpr char kFirstRunDone10[] = "firstRunDone10";
inline constexpr char kFirstRunDone16[] = "firstRunDone16";
inline constexpr char kFirstRunDone18[] = "firstRunDone18";
inline constexpr char kFirstRunDone115[] = "firstRunDone115";
inline constexpr char kFirstRunDone38[] = "firstRunDone38";
} // namespace setting

class AppSettings {
public:
    explicit AppSettings(const AppPaths& paths);
    AppSettings(std::string settingsFile, std::string groupFile);
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // The one store of settings.ini: hand this one to the stack
    // (setPersistedStore), never a second store on the same file.
    tideplay::KeyFileStore& store() { return store_; }
    tideplay::KeyFileStore& groupStore() { return group_; }

    bool boolValue(const std::string& key);
    void setBool(const std::string& key, bool value);
    long long integer(const std::string& key);
    void setInteger(const std::string& key, long long value);
    std::string text(const std::string& key);
    void setText(const std::string& key, const std::string& value);
    void remove(const std::string& key);
    // In the registration layer: answers while nothing is stored, never written.
    void registerDefaults(const std::map<std::string, std::string>& defaults);

    std::string externUrl();
    void setExternUrl(const std::string& value);

    static std::string boolText(bool value) { return value ? "true" : "false"; }
    static std::string integerText(long long value);

private:
    tideplay::KeyFileStore store_;
    tideplay::KeyFileStore group_;
};

} // namespace orbelle::app
