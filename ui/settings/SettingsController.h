#pragma once

// The settings screen: the start page, six switches, the skip step, the
// ad-block list update, clearing the web cache and the sites' data, and
// the sync folder. Each control writes its key at once (the store saves on
// every write). Main thread only.

#include "ui/settings/AdBlockLists.h"
#include "ui/settings/SettingsView.h"
#include "ui/base/WebsiteData.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tidelink::base {
class MainQueue;
}

namespace orbelle::app {
class Analytics;
class AppSettings;
class IdleInhibitor;
class NotificationCenter;
} // namespace orbelle::app

namespace orbelle::ui {

class AlertPresenter;

struct SettingsServices {
    app::AppSettings& settings;
    app::NotificationCenter& notifications;
    app::IdleInhibitor& idleInhibitor;
    app::Analytics& analytics;
    AlertPresenter& alerts;
    tidelink::base::MainQueue& mainQueue;
    // The built-in start pages by type (0 the index page).
    std::function<std::string(int type)> defaultHomepage;
    // The product site's base folder: a start page under it follows the
    // built-in one.
    std::string siteBase;
};

class SettingsController {
public:
    // The folder bookmarks are backed up to (a path or a GIO location).
    static constexpr char kSyncFolderKey[] = "syncFolder";

    explicit SettingsController(SettingsServices services);
    ~SettingsController();
    SettingsController(const SettingsController&) = delete;
    SettingsController& operator=(const SettingsController&) = delete;

    // The view lives as long as the controller once attached.
    void attachView(SettingsView& view) { view_ = &view; }
    // Not set: the update fails and clearing reports a failure.
    void setAdBlockLists(AdBlockLists* lists) { lists_ = lists; }
    void setWebsiteData(WebsiteData* data) { websiteData_ = data; }

    // The browser's address when the screen is opened.
    void setCurrentPage(std::string address) { currentPage_ = std::move(address); }
    const std::string& currentPage() const { return currentPage_; }

    // Each time the screen is about to show: the stored values, in the order
    // homepage, gai, autolock, autoconnect, adblock, playbar, fakeuseragent,
    // version, interval, then the sync folder.
    void willAppear();

    // The user's changes.
    void switchChanged(SettingsSwitch which, bool on);
    void intervalSegmentChosen(int segment);
    void syncFolderChosen(const std::string& location);

    // The start-page field.
    bool shouldChangeHomepage(std::size_t location, std::size_t length, const std::string& replacement) const;
    void homepageClearPressed();
    void homepageReturnPressed();
    void homepageEditingEnded();
    void setCurrentPageAsHomepage();
    void restoreDefaultHomepage();

    // The buttons (a busy button does nothing).
    void updateAdblocker();
    void clearCache();
    void deleteCookies();
    bool busy(SettingsButton which) const;

    // The rules, apart from the screen.
    // The characters of the scheme that editing keeps: 8 for "https://",
    // otherwise 7 ("http://").
    static std::size_t protectedPrefix(const std::string& text);
    static bool changeAllowed(const std::string& text, std::size_t location);
    // What editing's end stores: none for a blank text, "" for a text under
    // the site's base folder, else the trimmed text.
    static std::optional<std::string> homepageToStore(const std::string& text, const std::string& siteBase);
    static long long intervalForSegment(int segment);
    static std::optional<int> segmentForInterval(long long seconds);

private:
    void loadHomepage();
    void loadSwitch(SettingsSwitch which);
    void loadVersionLabel();
    void loadIntervalSegmentedControl();
    void loadSyncFolder();
    void saveHomepage();
    void clearWebsiteData(SettingsButton button, WebsiteData::Kind kind, const char* busyTitle, const char* title,
                          const char* success);
    void updateFinished(AdBlockLists::UpdateResult result);
    void setBusy(SettingsButton which, const char* busyTitle);
    void setIdle(SettingsButton which);
    void showAlert(const std::string& title, const std::string& message);

    SettingsServices services_;
    SettingsView* view_ = nullptr;
    AdBlockLists* lists_ = nullptr;
    WebsiteData* websiteData_ = nullptr;
    std::string currentPage_;
    bool busy_[3] = {false, false, false};
    // Jobs posted to the main queue and completions hold it weakly.
    std::shared_ptr<SettingsController*> self_;
};

} // namespace orbelle::ui
