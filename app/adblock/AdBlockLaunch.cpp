/*
 * Wires the ad-block list holder into the application and provides launch step 7. prepare gives
 * the holder an environment made of the documents folder, the four list sources, an HTTP fetcher
 * and two callbacks, and returns a closure. That closure calls loadAdblocker, which seeds the
 * documents folder from bundled copies and then, only when the setting is on, loads the three
 * block lists. The callbacks reach settings and notifications only through posts to the main
 * queue.
 */
#include "app/adblock/AdBlockLaunch.h"

#include "AdBlocker/AdBlocker.h"
#include "AdBlocker/ListFile.h"
#include "app/base/AppLog.h"
#include "app/base/AppSettings.h"
#include "app/base/Resources.h"
#include "app/adblock/HttpListFetcher.h"
#include "app/base/NotificationCenter.h"
#include "app/base/ProductAddresses.h"
#include "sdk/cpp/base/MainQueue.h"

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
        // An existing file is left as it is, so a bundled copy is written only when that file is
        // absent, such as on first launch or after deletion.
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
    // Copies run even with ad blocking off, so the files are already present if blocking is turned
    // on later.
    copyMissingLists(documents, bundle);
    if (!adblockerOn)
        return;
    blocker.loadBlackList();
    blocker.loadBlackListQuennet();
    blocker.loadBlackListQuennetIPs();
    APPLOGI("adblocker loaded: %zu patterns", blocker.blockingPatternCount());
}

std::optional<std::string> AdBlockLaunch::bundledList(const std::string& fileName) {
    return Resources::text("lists/" + fileName);
}

std::function<void()> AdBlockLaunch::prepare(const Context& context) {
    adblock::AdBlocker::Environment environment;
    environment.documents = context.documents;
    environment.sources = {product::filterListSource(), product::contentRulesSource(), product::hostListSource(),
                           product::addressListSource()};
    environment.fetcher = std::make_shared<HttpListFetcher>();
    // Copying the context copies its references and folder string, so the callbacks stay usable
    // after prepare returns; the referenced objects must outlive the holder.
    environment.updateApplied = [context] {
        // The stamp is computed when the callback runs, on whichever thread calls it; only the
        // settings write is posted to the main queue.
        context.mainQueue.post([context, stamp = updateStamp()] {
            context.settings.setText(setting::kAdblockerUpdate, stamp);
        });
    };
    environment.contentRulesChanged = [context] {
        context.mainQueue.post([context] { context.notifications.post(notification::kReloadAdblocker); });
    };
    context.blocker.configure(std::move(environment));
    // The ad-block setting is read when step 7 runs, not when prepare is called.
    return [context] {
        loadAdblocker(context.documents, bundledList, context.settings.boolValue(setting::kAdblocker),
                      context.blocker);
    };
}

std::string AdBlockLaunch::updateStamp() {
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kShort, icu::DateFormat::kShort, icu::Locale::getDefault()));
    // Without a formatter, the stamp is an empty string.
    if (!formatter)
        return {};
    icu::UnicodeString text;
    formatter->format(icu::Calendar::getNow(), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

} // namespace orbelle::app
