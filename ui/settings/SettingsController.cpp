/*
 * Turns the settings screen's events into stored settings and side effects, and fills the screen
 * from the store. willAppear reads each key into the view through the load helpers, and each
 * change handler writes its key first and then acts on analytics, the idle inhibitor, the ad-block
 * lists or website data. The static rules (the protected scheme, what the homepage stores, the
 * interval-to-segment mapping) don't touch the view, so they can be called on their own. The three
 * buttons share the busy_ flags: setBusy sets a flag and setIdle clears it. Their asynchronous
 * completions return through weak copies of self_, so they do nothing once the controller is gone.
 * attachView must come before any handler, because view_ is used without a null check.
 */
#include "ui/settings/SettingsController.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/Analytics.h"
#include "app/base/AppLog.h"
#include "app/base/AppSettings.h"
#include "app/base/IdleInhibitor.h"
#include "app/base/Localization.h"
#include "app/base/NotificationCenter.h"
#include "sdk/cpp/base/MainQueue.h"
#include "ui/base/AlertPresenter.h"

#include <string_view>

namespace orbelle::ui {

namespace {
constexpr char kLogTag[] = "settings";

// Characters trimmed from both ends of homepage text.
constexpr char kBlanks[] = " \t\r\n\v\f";
// The scheme kept at the start of the homepage field; sizeof minus the terminator gives 7
// characters, and 8 for kHttps.
constexpr char kHttp[] = "http://";
constexpr char kHttps[] = "https://";

// User-facing texts, each passed through app::tr before it is shown.
constexpr char kUpdateTitle[] = "Ad-Blocker update";
constexpr char kUpdateDisabled[] =
    "The Ad-Blocker is currently disabled. To update the Ad-Blocker you have to enable it first.";
constexpr char kUpdating[] = "Updating Ad-Blocker. Please wait...";
constexpr char kUpdated[] = "Ad-Blocker updated successfully.";
constexpr char kUnchanged[] = "No update available! You already have the newest Ad-Blocker.";
constexpr char kUpdateFailed[] = "Ad-Blocker update failed. Please try again later.";
constexpr char kClearing[] = "Clearing cache. Please wait...";
constexpr char kClearTitle[] = "Clear cache";
constexpr char kCleared[] = "Cache cleared successfully.";
constexpr char kDeleting[] = "Deleting Cookies and Data. Please wait...";
constexpr char kDeleteTitle[] = "Delete cookies and data";
constexpr char kDeleted[] = "Cookies and Data deleted successfully.";
constexpr char kClearFailed[] = "Clearing failed. Please try again later.";
constexpr char kOK[] = "OK";

// Maps a switch to its settings key; the empty key after the switch is reached only for a value
// outside the six enumerators.
const char* keyOf(SettingsSwitch which) {
    switch (which) {
    case SettingsSwitch::Gai:
        return app::setting::kGai;
    case SettingsSwitch::Autolock:
        return app::setting::kAutolock;
    case SettingsSwitch::Autoconnect:
        return app::setting::kAutoconnect;
    case SettingsSwitch::Adblock:
        return app::setting::kAdblocker;
    case SettingsSwitch::Playbar:
        return app::setting::kPlaybar;
    case SettingsSwitch::FakeUserAgent:
        return app::setting::kFakeUserAgent;
    }
    return "";
}

// Example: "  ab \n" gives first 2 and last 3, so substr(2, 2) is "ab"; a text made only of blanks
// returns empty.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

} // namespace

// self_ points at this object; callbacks keep only weak copies, and since self_ dies with the
// controller, a failed lock tells them the controller is gone.
SettingsController::SettingsController(SettingsServices services)
    : services_(std::move(services)), self_(std::make_shared<SettingsController*>(this)) {}

SettingsController::~SettingsController() = default;

// --- rules -------------------------------------------------------------------

std::size_t SettingsController::protectedPrefix(const std::string& text) {
    return text.starts_with(kHttps) ? sizeof kHttps - 1 : sizeof kHttp - 1;
}

bool SettingsController::changeAllowed(const std::string& text, std::size_t location) {
    return location >= protectedPrefix(text);
}

// nullopt leaves the stored value untouched. The "" stored for a page under siteBase makes
// loadHomepage find an empty value and show defaultHomepage(0). An empty siteBase turns the
// under-base rule off.
std::optional<std::string> SettingsController::homepageToStore(const std::string& text, const std::string& siteBase) {
    std::string value = trimmed(text);
    if (value.empty())
        return std::nullopt;
    if (!siteBase.empty() && value.starts_with(siteBase))
        return std::string();
    return value;
}

// Segment 1 gives 20 and 2 gives 30; segment 0 and any other number, negative ones included, give
// 10.
long long SettingsController::intervalForSegment(int segment) {
    switch (segment) {
    case 1:
        return 20;
    case 2:
        return 30;
    default:
        return 10;
    }
}

// Inverse of intervalForSegment for 10, 20 and 30 only; any other stored number leaves the
// segmented control as it was.
std::optional<int> SettingsController::segmentForInterval(long long seconds) {
    if (seconds == 10)
        return 0;
    if (seconds == 20)
        return 1;
    if (seconds == 30)
        return 2;
    return std::nullopt;
}

// --- loading -----------------------------------------------------------------

void SettingsController::willAppear() {
    TIDELINK_MAIN_THREAD_ONLY();
    // view_ must already be attached, since every load step dereferences it.
    loadHomepage();
    for (SettingsSwitch which : {SettingsSwitch::Gai, SettingsSwitch::Autolock, SettingsSwitch::Autoconnect,
                                 SettingsSwitch::Adblock, SettingsSwitch::Playbar, SettingsSwitch::FakeUserAgent})
        loadSwitch(which);
    loadVersionLabel();
    loadIntervalSegmentedControl();
    loadSyncFolder();
    APPLOGI("settings shown");
}

void SettingsController::loadHomepage() {
    std::string homepage = services_.settings.text(app::setting::kHomepage);
    // An empty stored homepage shows the built-in index page; this includes the "" that
    // homepageToStore writes for pages under siteBase.
    view_->setHomepageText(homepage.empty() ? services_.defaultHomepage(0) : homepage);
}

void SettingsController::loadSwitch(SettingsSwitch which) {
    view_->setSwitch(which, services_.settings.boolValue(keyOf(which)));
}

void SettingsController::loadVersionLabel() {
    std::string updated = services_.settings.text(app::setting::kAdblockerUpdate);
    // Without a stored update text, the label keeps whatever the view already shows.
    if (!updated.empty())
        view_->setVersionText("Version: " + updated);
}

void SettingsController::loadIntervalSegmentedControl() {
    if (auto segment = segmentForInterval(services_.settings.integer(app::setting::kInterval)))
        view_->selectIntervalSegment(*segment);
}

void SettingsController::loadSyncFolder() { view_->setSyncFolderText(services_.settings.text(kSyncFolderKey)); }

// --- changes -----------------------------------------------------------------

void SettingsController::switchChanged(SettingsSwitch which, bool on) {
    TIDELINK_MAIN_THREAD_ONLY();
    // The key is written before any side effect, so the stored state changes even where the action
    // below only logs a warning.
    services_.settings.setBool(keyOf(which), on);
    switch (which) {
    case SettingsSwitch::Gai:
        services_.analytics.setCollectionEnabled(on);
        break;
    case SettingsSwitch::Autolock:
        // Letting the session lock means not holding it awake.
        if (on)
            services_.idleInhibitor.uninhibit();
        else
            services_.idleInhibitor.inhibit();
        break;
    case SettingsSwitch::Autoconnect:
    case SettingsSwitch::Playbar:
        break;
    case SettingsSwitch::Adblock:
        // The reload notice below is posted even when there are no lists and only a warning is
        // logged.
        if (!lists_)
            APPLOGW("no ad-block lists to %s", on ? "load" : "unload");
        else if (on)
            lists_->loadAll();
        else
            lists_->unloadAll();
        services_.notifications.post(app::notification::kReloadAdblocker);
        break;
    case SettingsSwitch::FakeUserAgent: {
        // Sites must not see the old user agent in what they stored.
        auto reload = [this, weak = std::weak_ptr(self_)](std::optional<std::string> error) {
            if (error)
                APPLOGW("website data not cleared: %s", error->c_str());
            if (weak.lock())
                services_.notifications.post(app::notification::kReloadWebsite);
        };
        if (websiteData_) {
            websiteData_->clear(WebsiteData::Kind::All, reload);
        } else {
            APPLOGW("no website data to clear");
            // Without a website-data store, the reload runs synchronously, right here.
            reload(std::nullopt);
        }
        break;
    }
    }
}

void SettingsController::intervalSegmentChosen(int segment) {
    TIDELINK_MAIN_THREAD_ONLY();
    // An unknown segment stores 10 seconds.
    services_.settings.setInteger(app::setting::kInterval, intervalForSegment(segment));
}

void SettingsController::syncFolderChosen(const std::string& location) {
    TIDELINK_MAIN_THREAD_ONLY();
    services_.settings.setText(kSyncFolderKey, location);
    // Re-reads the key so the label shows what the store holds.
    loadSyncFolder();
}

// --- the start-page field ----------------------------------------------------

bool SettingsController::shouldChangeHomepage(std::size_t location, std::size_t, const std::string&) const {
    TIDELINK_MAIN_THREAD_ONLY();
    // Only the edit's position is checked; its length and replacement are ignored, so any edit
    // starting at or after the scheme passes.
    return changeAllowed(view_->homepageText(), location);
}

void SettingsController::homepageClearPressed() {
    TIDELINK_MAIN_THREAD_ONLY();
    view_->setHomepageText(kHttp);
}

void SettingsController::homepageReturnPressed() {
    TIDELINK_MAIN_THREAD_ONLY();
    const std::string text = trimmed(view_->homepageText());
    // A field holding only a scheme after trimming is replaced by the built-in page before editing
    // ends. Saving happens in homepageEditingEnded.
    if (text == kHttp || text == kHttps)
        view_->setHomepageText(services_.defaultHomepage(0));
    view_->endHomepageEditing();
}

void SettingsController::homepageEditingEnded() {
    TIDELINK_MAIN_THREAD_ONLY();
    saveHomepage();
}

void SettingsController::saveHomepage() {
    // Nothing is written for a blank field.
    if (auto value = homepageToStore(view_->homepageText(), services_.siteBase))
        services_.settings.setText(app::setting::kHomepage, *value);
}

void SettingsController::setCurrentPageAsHomepage() {
    TIDELINK_MAIN_THREAD_ONLY();
    // The field is focused so the user can amend the address; the value is stored only when
    // editing ends.
    view_->setHomepageText(currentPage_);
    view_->beginHomepageEditing();
}

void SettingsController::restoreDefaultHomepage() {
    TIDELINK_MAIN_THREAD_ONLY();
    view_->setHomepageText(services_.defaultHomepage(0));
    view_->beginHomepageEditing();
}

// --- buttons -----------------------------------------------------------------

bool SettingsController::busy(SettingsButton which) const {
    TIDELINK_MAIN_THREAD_ONLY();
    // busy_ is indexed by the enum value: UpdateAdblocker 0, ClearCache 1, DeleteCookies 2, which
    // fills all three slots.
    return busy_[static_cast<int>(which)];
}

void SettingsController::setBusy(SettingsButton which, const char* busyTitle) {
    busy_[static_cast<int>(which)] = true;
    view_->setButtonBusy(which, app::tr(busyTitle));
}

void SettingsController::setIdle(SettingsButton which) {
    busy_[static_cast<int>(which)] = false;
    view_->setButtonBusy(which, std::nullopt);
}

void SettingsController::showAlert(const std::string& title, const std::string& message) {
    // A single OK button and no answer handler.
    services_.alerts.present(Alert{std::nullopt, title, message, {app::tr(kOK)}, std::nullopt}, nullptr);
}

void SettingsController::updateAdblocker() {
    TIDELINK_MAIN_THREAD_ONLY();
    // A second press while an update runs is ignored.
    if (busy(SettingsButton::UpdateAdblocker)) {
        APPLOGI("ad-block update already running");
        return;
    }
    // The stored value is the switch's state, also before the screen was
    // ever shown.
    if (!services_.settings.boolValue(app::setting::kAdblocker)) {
        showAlert(app::tr(kUpdateTitle), app::tr(kUpdateDisabled));
        return;
    }
    setBusy(SettingsButton::UpdateAdblocker, kUpdating);
    // Progress starts at 0 so the bar shows before the first report.
    view_->setUpdateProgress(0.0);
    if (!lists_) {
        APPLOGW("no ad-block lists to update");
        // Without lists, the update ends at once as failed, taking the same path that clears the
        // busy state.
        updateFinished(AdBlockLists::UpdateResult::Failed);
        return;
    }
    // Progress and result are handled in jobs posted to the main queue. Each job touches the
    // controller only if the weak lock still succeeds when it runs.
    std::weak_ptr<SettingsController*> weak = self_;
    tidelink::base::MainQueue& queue = services_.mainQueue;
    lists_->checkForUpdates(
        [weak, &queue](double fraction) {
            queue.post([weak, fraction] {
                if (auto self = weak.lock())
                    (*self)->view_->setUpdateProgress(fraction);
            });
        },
        [weak, &queue](AdBlockLists::UpdateResult result) {
            queue.post([weak, result] {
                if (auto self = weak.lock())
                    (*self)->updateFinished(result);
            });
        });
}

void SettingsController::updateFinished(AdBlockLists::UpdateResult result) {
    // The busy state is cleared and the bar hidden before the alert, for every result. The version
    // label is re-read so a newly stored update text appears.
    setIdle(SettingsButton::UpdateAdblocker);
    view_->setUpdateProgress(std::nullopt);
    loadVersionLabel();
    // Starts with the failure text, so a result outside the three cases also reports failure.
    const char* message = kUpdateFailed;
    switch (result) {
    case AdBlockLists::UpdateResult::Updated:
        message = kUpdated;
        break;
    case AdBlockLists::UpdateResult::Unchanged:
        message = kUnchanged;
        break;
    case AdBlockLists::UpdateResult::Failed:
        message = kUpdateFailed;
        break;
    }
    showAlert(app::tr(kUpdateTitle), app::tr(message));
}

void SettingsController::clearCache() {
    TIDELINK_MAIN_THREAD_ONLY();
    clearWebsiteData(SettingsButton::ClearCache, WebsiteData::Kind::Cache, kClearing, kClearTitle, kCleared);
}

void SettingsController::deleteCookies() {
    TIDELINK_MAIN_THREAD_ONLY();
    clearWebsiteData(SettingsButton::DeleteCookies, WebsiteData::Kind::CookiesAndData, kDeleting, kDeleteTitle,
                     kDeleted);
}

void SettingsController::clearWebsiteData(SettingsButton button, WebsiteData::Kind kind, const char* busyTitle,
                                          const char* title, const char* success) {
    // Each button has its own flag, so clearing the cache and deleting cookies can overlap, but a
    // second press of the same button is ignored.
    if (busy(button))
        return;
    setBusy(button, busyTitle);
    // Runs only while the controller lives. Any error, including the missing-store case below, is
    // logged and shown as kClearFailed.
    auto done = [this, weak = std::weak_ptr(self_), button, title, success](std::optional<std::string> error) {
        if (!weak.lock())
            return;
        if (error)
            APPLOGW("clearing website data failed: %s", error->c_str());
        setIdle(button);
        showAlert(app::tr(title), app::tr(error ? kClearFailed : success));
    };
    if (!websiteData_) {
        // Reported synchronously as an error, so the button goes idle and the failure alert
        // appears before this method returns.
        done(std::string("no website data"));
        return;
    }
    websiteData_->clear(kind, done);
}

} // namespace orbelle::ui
