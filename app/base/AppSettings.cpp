/*
 * Typed reads and writes over two key-file stores: settings.ini for most keys and the group file
 * only for externUrl. Booleans and integers travel as text, so every setter formats through
 * boolText or integerText and every getter parses back, falling to false or 0 on text it cannot
 * read.
 */
#include "app/base/AppSettings.h"

#include "app/base/AppPaths.h"

#include <charconv>
#include <system_error>

namespace orbelle::app {

AppSettings::AppSettings(const AppPaths& paths) : AppSettings(paths.settingsFile(), paths.groupFile()) {}

// The check runs here, before any read or registerDefaults, so a file that is not a key file is
// moved aside before the store's values are used.
AppSettings::AppSettings(std::string settingsFile, std::string groupFile)
    : store_(std::move(settingsFile)), group_(std::move(groupFile)) {
    // A spoilt file would read as a first run, and the next save would
    // replace it.
    store_.setAsideIfUnreadable();
}

// Only the exact text "true" counts: "TRUE", "1" or a missing key all read as false.
bool AppSettings::boolValue(const std::string& key) { return store_.valueForKey(key) == "true"; }

void AppSettings::setBool(const std::string& key, bool value) { store_.setValue(key, boolText(value)); }

long long AppSettings::integer(const std::string& key) {
    const std::string text = store_.valueForKey(key);
    long long value = 0;
    // from_chars takes no leading spaces or '+', so " 5" and "+5" fail here.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number: "12abc" stops early and gives 0, and
    // "99999999999999999999" overflows and gives 0.
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

void AppSettings::setInteger(const std::string& key, long long value) { store_.setValue(key, integerText(value)); }

std::string AppSettings::text(const std::string& key) { return store_.valueForKey(key); }

void AppSettings::setText(const std::string& key, const std::string& value) { store_.setValue(key, value); }

void AppSettings::remove(const std::string& key) { store_.removeValue(key); }

void AppSettings::registerDefaults(const std::map<std::string, std::string>& defaults) {
    store_.registerDefaults(defaults);
}

// Read from the group store, not settings.ini, so a second program that shares the group file can
// see it.
std::string AppSettings::externUrl() { return group_.valueForKey(setting::kExternUrl); }

void AppSettings::setExternUrl(const std::string& value) { group_.setValue(setting::kExternUrl, value); }

std::string AppSettings::integerText(long long value) {
    // The longest long long, "-9223372036854775808", is 20 characters, so 24 always fits and the
    // ignored error cannot happen.
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    return std::string(buffer, end);
}

} // namespace orbelle::app
