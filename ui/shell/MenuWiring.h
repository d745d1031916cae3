#pragma once

// The side menu's screens' wiring: the menu (the support-mail slot), the
// settings screen with the ad-block lists, the bookmarks screens, the
// introduction and the related-apps page, each made with its views and gone
// with them. Main thread only.

#include "app/cast/FoundVideo.h"
#include "ui/bookmarks/BookmarksView.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tidelink::base {
class MainQueue;
}

namespace orbelle::adblock {
class AdBlocker;
}

namespace orbelle::app {
class Analytics;
class AppPaths;
class AppSettings;
class CheckNetworkPolicy;
class IdleInhibitor;
class LanAddress;
class Navigator;
class NetworkConditions;
class NotificationCenter;
class QueuedHttpFetch;
struct ScreenSlots;
class SyncFolder;
class MailComposer;
} // namespace orbelle::app

namespace orbelle::ui {

class ActivityOverlay;
class AdBlockerLists;
class AlertPresenter;
class BookmarksController;
class IntroController;
class IntroView;
class MenuController;
class RelatedAppsController;
class RelatedAppsView;
class SettingsController;

class MenuWiring {
public:
    struct Services {
        tidelink::base::MainQueue& mainQueue;
        app::AppSettings& settings;
        app::NotificationCenter& notifications;
        app::Analytics& analytics;
        adblock::AdBlocker& adBlocker;
        app::NetworkConditions& networkConditions;
        app::CheckNetworkPolicy& checkNetworkPolicy;
        // The device report's addresses.
        const app::LanAddress& lanAddress;
        app::ScreenSlots& screens;
        const app::AppPaths& paths;
        app::SyncFolder& syncFolder;
        std::string version;
        // The start page of a kind (1 support, 2 browser, else the index).
        std::function<std::string(int type)> defaultHomepage;
    };

    // What the side menu and the settings screen show and ask, made with
    // the window.
    struct MenuScreens {
        app::Navigator& navigator;
        AlertPresenter& alerts;
        app::IdleInhibitor& idleInhibitor;
        // Test seam: the mail program; none, the user's own.
        app::MailComposer* mail = nullptr;
    };

    // One bookmarks screen: the page under the side menu, the browser's
    // popover or the modal window, each with a controller of its own.
    struct BookmarksScreen {
        BookmarksMode mode;
        BookmarksView& view;
        AlertPresenter& alerts;
        ActivityOverlay& overlay;
        // The side-menu container; none where the screen has no menu.
        app::Navigator* navigator = nullptr;
    };

    // The introduction, made each time it is presented.
    struct IntroScreen {
        IntroView& view;
        // After its last button sent the browser home and started the
        // local-network probe.
        std::function<void()> finished;
    };

    // The related-apps page of the side-menu container.
    struct RelatedAppsScreen {
        RelatedAppsView& view;
        ActivityOverlay& overlay;
    };

    explicit MenuWiring(Services services);
    // As detachAll.
    ~MenuWiring();
    MenuWiring(const MenuWiring&) = delete;
    MenuWiring& operator=(const MenuWiring&) = delete;

    // Makes the settings screen's controller (with the ad-block lists over
    // the process's list holder) and the side menu's, which is the
    // support-mail slot and hands the settings screen the browser's
    // address.
    void attachMenuScreens(MenuScreens screens);
    // The window goes: the controllers with it.
    void detachMenuScreens();
    // None until the screens are attached.
    SettingsController* settingsController() { return settingsController_.get(); }
    MenuController* menuController() { return menu_.get(); }
    // The support mail about a video the TV did not play; false when the
    // menu is gone.
    void reportVideo(const app::FoundVideo& video, std::function<void(bool)> done);

    // Makes a bookmarks screen's controller over the documents folder's
    // bookmark file and the sync folder, opening into the registered
    // browser screen. Several screens live at once: one controller each.
    BookmarksController& attachBookmarks(BookmarksScreen screen);
    // That view goes: its controller with it.
    void detachBookmarks(BookmarksView& view);
    // None unless the view is attached.
    BookmarksController* bookmarks(BookmarksView& view);

    // Makes the introduction's controller; its last page sends the browser
    // home and probes the local network, never as a first run.
    IntroController& attachIntro(IntroScreen screen);
    void detachIntro();
    // None unless attached.
    IntroController* intro() { return intro_.get(); }

    // Makes the related-apps page's controller with the application's HTTP
    // client on a worker of its own ("http_fetch").
    RelatedAppsController& attachRelatedApps(RelatedAppsScreen screen);
    void detachRelatedApps();
    // None unless attached.
    RelatedAppsController* relatedApps() { return relatedApps_.get(); }

    // The related apps, the introduction, the bookmarks, then the menu and
    // the settings.
    void detachAll();

private:
    Services services_;
    std::unique_ptr<app::MailComposer> ownMail_;
    app::MailComposer* mail_ = nullptr;
    std::unique_ptr<AdBlockerLists> adBlockLists_;
    std::unique_ptr<SettingsController> settingsController_;
    std::unique_ptr<MenuController> menu_;
    std::vector<std::pair<BookmarksView*, std::shared_ptr<BookmarksController>>> bookmarks_;
    std::unique_ptr<IntroController> intro_;
    std::unique_ptr<app::QueuedHttpFetch> relatedAppsFetch_;
    std::unique_ptr<RelatedAppsController> relatedApps_;
};

} // namespace orbelle::ui
