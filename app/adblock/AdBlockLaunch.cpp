#include "app/adblock/AdBlockLaunch.h"

#include "AdBlocker/AdBlocker.h"
#include "AdBlocker/ListFile.h"
#include "app/shell/AppDelegate.h"
#include "app/base/AppLog.h"
#include "app/base/AppSettings.h"
#include "main/Bundle.h"
#include "app/adblock/HttpListFetcher.h"
#include "app/base/NotificationCenter.h"
#include "app/base/ProductAddresses.h"

#include <gio/gio.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <memory>

namespace orbelle::app {

namespace {

constexpr char kLogTag[] = "adblock";

} // namespace

void AdBlockLaunch::copyMissingLists(const std::string& documents, const BundleReader& bundle) {
    for (const char* name : kListFiles) {
        const std::string path = documents + "/" + name;
        if (adblock::ListFile::exists(path))
            continue;
        const auto content = bundle(name);
        if (!content) {
            APPLOGW("no bundled %s to copy", name);
            continue;
        }
        if (!adblock::ListFile::writeAtomically(path, *content))
            APPLOGW("copying %s into the documents failed", name);
    }
}

void AdBlockLaunch::loadAdblocker(const std::string& documents, const BundleReader& bundle, bool adblockerOn,
                                  adblock::AdBlocker& blocker) {
    copyMissingLists(documents, bundle);
    if (!adblockerOn)
        return;
    blocker.loadBlackList();
    blocker.loadBlackListQuennet();
    blocker.loadBlackListQuennetIPs();
    APPLOGI("adblocker loaded: %zu patterns", blocker.blockingPatternCount());
}

std::optional<std::string> AdBlockLaunch::bundledList(const std::string& fileName) {
    const std::string path = std::string(Bundle::kResourceBase) + "/lists/" + fileName;
    GBytes* bytes = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes)
        return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string content(data ? data : "", size);
    g_bytes_unref(bytes);
    return content;
}

std::function<void()> AdBlockLaunch::prepare(AppDelegate& delegate) {
    adblock::AdBlocker::Environment environment;
    environment.documents = delegate.paths().documents();
    environment.sources = {product::filterListSource(), product::contentRulesSource(), product::hostListSource(),
                           product::addressListSource()};
    environment.fetcher = std::make_shared<HttpListFetcher>();
    environment.updateApplied = [&delegate] {
        delegate.mainQueue().post([&delegate, stamp = updateStamp()] {
            delegate.settings().setText(setting::kAdblockerUpdate, stamp);
        });
    };
    environment.contentRulesChanged = [&delegate] {
        delegate.mainQueue().post([&delegate] { delegate.notifications().post(notification::kReloadAdblocker); });
    };
    adblock::AdBlocker::sharedInstance().configure(std::move(environment));
    return [&delegate] {
        loadAdblocker(delegate.paths().documents(), bundledList, delegate.settings().boolValue(setting::kAdblocker),
                      adblock::AdBlocker::sharedInstance());
    };
}

std::string AdBlockLaunch::updateStamp() {
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kShort, icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!formatter)
        return {};
    icu::UnicodeString text;
    formatter->format(icu::Calendar::getNow(), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

} // namespace orbelle::app
