/*
 * Computes the defaults and migrations as a map of key to text without touching storage, then
 * writes that map to the settings store in one call. plan reads through a lookup that prefers
 * changes already planned, so the blocks, run in order, build on one another. apply feeds plan the
 * real settings, runs the bookmark writer when the first block ran, and saves. adblockerUpdateText
 * formats one fixed moment with ICU.
 */
#include "app/shell/FirstRunDefaults.h"

#include "app/base/AppSettings.h"
#include "app/base/ProductAddresses.h"
#include "app/base/AppLog.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";
constexpr char kTrue[] = "true";
constexpr char kFalse[] = "false";
} // namespace

FirstRunDefaults::Plan FirstRunDefaults::plan(const std::function<std::string(const std::string&)>& read,
                                              const std::function<std::string()>& adblockerUpdateText) {
    Plan result;
    // Later blocks see what earlier ones set.
    auto value = [&](const std::string& key) {
        auto changed = result.changes.find(key);
        return changed != result.changes.end() ? changed->second : read(key);
    };
    auto set = [&](const std::string& key, const std::string& text) { result.changes[key] = text; };
    // A block is done only when its flag reads exactly "true"; a missing key reads as empty, so
    // its block runs.
    auto pending = [&](const char* flag) { return value(flag) != kTrue; };

    if (pending(setting::kFirstRunDone10)) {
        set(setting::kPlaybar, kTrue);
        set(setting::kAutoconnect, kTrue);
        set(setting::kHomepage, "");
        set(setting::kFakeUserAgent, kFalse);
        set(setting::kAdblocker, kFalse);
        set(setting::kAdblockerUpdate, adblockerUpdateText());
        set(setting::kAutolock, kFalse);
        set(setting::kInterval, "10");
        result.writeFirstBookmarks = true;
        set(setting::kFirstRunDone10, kTrue);
    }
    if (pending(setting::kFirstRunDone16)) {
        set(setting::kGai, kTrue);
        set(setting::kFirstRunDone16, kTrue);
    }
    if (pending(setting::kFirstRunDone18))
        set(setting::kFirstRunDone18, kTrue);
    if (pending(setting::kFirstRunDone115)) {
        // rfind from position 0 matches only at the start, so this is a prefix test on the stored
        // homepage.
        if (value(setting::kHomepage).rfind(product::kFormerProductPage, 0) == 0)
            set(setting::kHomepage, "");
        set(setting::kFirstRunDone115, kTrue);
    }
    if (pending(setting::kFirstRunDone38)) {
        set(setting::kPlaybar, kTrue);
        set(setting::kFirstRunDone38, kTrue);
    }
    return result;
}

std::string FirstRunDefaults::adblockerUpdateText(const std::string& localeName) {
    UErrorCode status = U_ZERO_ERROR;
    // The fixed text is parsed in the root locale, so it parses the same whatever the user's
    // locale; any ICU failure gives the empty text.
    icu::SimpleDateFormat parser(icu::UnicodeString("dd-MM-yyyy HH:mm"), icu::Locale::getRoot(), status);
    if (U_FAILURE(status))
        return {};
    UDate moment = parser.parse(icu::UnicodeString("17-05-2023 18:51"), status);
    if (U_FAILURE(status))
        return {};
    icu::Locale locale = localeName.empty() ? icu::Locale::getDefault() : icu::Locale(localeName.c_str());
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, locale));
    if (!formatter)
        return {};
    icu::UnicodeString text;
    formatter->format(moment, text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

FirstRunDefaults::Plan FirstRunDefaults::apply(AppSettings& settings, const std::function<void()>& writeFirstBookmarks) {
    Plan result = plan([&](const std::string& key) { return settings.text(key); },
                       [] { return adblockerUpdateText(); });
    // With every flag already "true", nothing is saved and the bookmark writer is not called.
    if (result.changes.empty())
        return result;
    if (result.writeFirstBookmarks && writeFirstBookmarks)
        writeFirstBookmarks();
    // The bookmarks are written before this save, so if the process ends between the two, the
    // first block's flag is still unset and the block runs again on the next launch.
    settings.store().setValues(result.changes);
    APPLOGI("first-run defaults: %zu values set", result.changes.size());
    return result;
}

} // namespace orbelle::app
