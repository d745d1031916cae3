/*
 * Makes and tears down the controllers behind the side menu's screens: settings with its ad-block
 * lists, the menu controller (published as the feedback slot in the shared ScreenSlots), bookmarks
 * controllers keyed by their view, the introduction, and the related-apps page with a queued HTTP
 * fetch of its own. Each attach first detaches the instance it replaces, so re-attaching never
 * stacks. The browser screen is looked up through the slots at call time, so controllers made
 * before the browser registers still reach it. URIs open through GIO's default handler, and
 * failures are only logged.
 */
#include "ui/shell/MenuWiring.h"

#include "app/base/AppLog.h"
#include "app/base/AppPaths.h"
#include "app/base/AppSettings.h"
#include "app/base/BrowserScreen.h"
#include "app/base/DeviceInfo.h"
#include "app/base/ProductAddresses.h"
#include "app/base/ScreenSlots.h"
#include "app/desktop/XdgEmailComposer.h"
#include "app/network/CheckNetworkPolicy.h"
#include "app/network/LanAddress.h"
#include "app/network/NetworkConditions.h"
#include "app/network/QueuedHttpFetch.h"
#include "app/shell/UserAgent.h"
#include "platform/linux/SystemInfo.h"
#include "sdk/cpp/base/MainThreadCheck.h"
#include "ui/bookmarks/BookmarksController.h"
#include "ui/intro/IntroController.h"
#include "ui/intro/RelatedAppsController.h"
#include "ui/settings/AdBlockerLists.h"
#include "ui/settings/MenuController.h"
#include "ui/settings/SettingsController.h"

#include <algorithm>

#include <gio/gio.h>
#include <glib.h>

namespace orbelle::ui {
namespace {
namespace menu {
constexpr char kLogTag[] = "menu";

void openUri(const std::string& uri) {
    GError* error = nullptr;
    // On failure the call returns false and fills error. The message is logged, the error freed,
    // and nothing is retried.
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        APPLOGW("could not open %s: %s", uri.c_str(), error->message);
        g_error_free(error);
    }
}
} // namespace menu

namespace shell {
constexpr char kLogTag[] = "shell";

void goHome(const app::ScreenSlots& screens) {
    // The slot may still be empty if the introduction finishes first; then this only logs.
    if (app::BrowserScreen* browser = screens.browser) {
        browser->goHome();
    } else {
        APPLOGI("introduction closed before the browser registered: nothing to send home");
    }
}

void openStorePage(const std::string& address) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
        APPLOGW("cannot open the store page: %s", error->message);
        g_error_free(error);
    }
}
} // namespace shell
} // namespace

MenuWiring::MenuWiring(Services services) : services_(std::move(services)) {}

MenuWiring::~MenuWiring() { detachAll(); }

void MenuWiring::detachAll() {
    detachRelatedApps();
    detachIntro();
    bookmarks_.clear();
    detachMenuScreens();
}

void MenuWiring::attachMenuScreens(MenuScreens screens) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachMenuScreens();
    // Without an injected composer the wiring owns an XdgEmailComposer. mail_ points at whichever
    // one is in use, and detach clears mail_ before freeing ownMail_.
    if (!screens.mail)
        ownMail_ = std::make_unique<app::XdgEmailComposer>();
    mail_ = screens.mail ? screens.mail : ownMail_.get();
    // The same homepage function goes to both the settings and the menu controllers.
    auto homepage = services_.defaultHomepage;

    settingsController_ = std::make_unique<SettingsController>(
        SettingsServices{services_.settings, services_.notifications, screens.idleInhibitor, services_.analytics,
                         screens.alerts, services_.mainQueue, homepage, app::product::siteBase()});
    adBlockLists_ = std::make_unique<AdBlockerLists>(services_.adBlocker);
    // The settings controller keeps a raw pointer to the lists, so detach clears it before the
    // lists are destroyed.
    settingsController_->setAdBlockLists(adBlockLists_.get());

    MenuServices services{screens.navigator,
                          screens.alerts,
                          *mail_,
                          [slots = &services_.screens] { return slots->browser; },
                          homepage,
                          app::product::reviewAddress(),
                          &app::DeviceInfo::canOpenScheme,
                          &menu::openUri,
                          app::product::kSupportEmail,
                          services_.version,
                          [conditions = &services_.networkConditions, lan = &services_.lanAddress] {
                              // The conditions are refreshed first so the VPN, low-data and
                              // low-power flags are current when the report is built. The IP comes
                              // from the same LAN address every other consumer reads.
                              conditions->refresh();
                              app::DeviceReport::Facts facts;
                              facts.deviceName = app::DeviceInfo::deviceName();
                              facts.systemName = tideplay::getOSName();
                              facts.systemVersion = tideplay::getOSVersion();
                              facts.ipAddress = lan->current();
                              facts.usingVpn = conditions->isUsingVPN();
                              facts.lowDataMode = conditions->isConstrained();
                              facts.lowPowerMode = conditions->isLowPowerMode();
                              facts.addresses = lan->addresses();
                              return facts;
                          },
                          services_.paths.crashReport()};
    MenuHandoffs handoffs;
    SettingsController* settings = settingsController_.get();
    // The raw settings pointer stays valid because detach resets menu_ before settingsController_.
    handoffs.settings = [settings](const std::string& address) { settings->setCurrentPage(address); };
    menu_ = std::make_unique<MenuController>(std::move(services), std::move(handoffs));
    // Detach clears this slot before destroying the menu, so the slot never points at a freed
    // controller.
    services_.screens.feedback = menu_.get();
}

void MenuWiring::detachMenuScreens() {
    TIDELINK_MAIN_THREAD_ONLY();
    // The slot is cleared only when this wiring had a menu, so a detach with nothing attached
    // leaves the slot untouched.
    if (menu_)
        services_.screens.feedback = nullptr;
    menu_.reset();
    if (settingsController_)
        settingsController_->setAdBlockLists(nullptr);
    settingsController_.reset();
    adBlockLists_.reset();
    mail_ = nullptr;
    ownMail_.reset();
}

void MenuWiring::reportVideo(const app::FoundVideo& video, std::function<void(bool)> done) {
    // The menu composes the support mail; without it there is none.
    if (!menu_ || !mail_) {
        done(false);
        return;
    }
    // done goes to the composer, which reports whether the mail was composed.
    mail_->compose(menu_->videoReportMail(video.address, video.page), std::move(done));
}

BookmarksController& MenuWiring::attachBookmarks(BookmarksScreen screen) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Attaching the same view again replaces its controller, while different views keep one entry
    // each, for example a popover and a modal window open together.
    detachBookmarks(screen.view);
    app::Navigator* navigator = screen.navigator;
    auto controller = BookmarksController::create(
        screen.mode, screen.view,
        {services_.paths.documents(), screen.alerts, screen.overlay, services_.syncFolder,
         [slots = &services_.screens] { return slots->browser; }, [navigator] { return navigator; }});
    bookmarks_.emplace_back(&screen.view, controller);
    return *controller;
}

void MenuWiring::detachBookmarks(BookmarksView& view) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Removes every entry for this view; an unknown view changes nothing. Erasing drops only the
    // wiring's shared reference to the controller.
    std::erase_if(bookmarks_, [&view](const auto& attached) { return attached.first == &view; });
}

BookmarksController* MenuWiring::bookmarks(BookmarksView& view) {
    auto found = std::find_if(bookmarks_.begin(), bookmarks_.end(),
                              [&view](const auto& attached) { return attached.first == &view; });
    // A linear search by view address; null when the view was never attached or has been detached.
    return found == bookmarks_.end() ? nullptr : found->second.get();
}

IntroController& MenuWiring::attachIntro(IntroScreen screen) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachIntro();
    IntroController::Hooks hooks;
    // The EEA answer is computed once per attach from the current country code.
    hooks.isEEA = app::DeviceInfo::isEEA(app::DeviceInfo::countryCode());
    hooks.privacyAddress = app::product::privacyAddress();
    hooks.goHome = [slots = &services_.screens] { shell::goHome(*slots); };
    // finished is moved into the hook and runs after the policy check with the first-run flag
    // false, and only if it was set.
    hooks.checkNetworkPolicy = [policy = &services_.checkNetworkPolicy, finished = std::move(screen.finished)] {
        policy->checkWithFirstRun(false);
        if (finished)
            finished();
    };
    intro_ = std::make_unique<IntroController>(screen.view, std::move(hooks));
    return *intro_;
}

void MenuWiring::detachIntro() {
    TIDELINK_MAIN_THREAD_ONLY();
    intro_.reset();
}

RelatedAppsController& MenuWiring::attachRelatedApps(RelatedAppsScreen screen) {
    TIDELINK_MAIN_THREAD_ONLY();
    detachRelatedApps();
    // Each attach gets a new fetch. Detach resets the controller before the fetch, so the
    // controller never outlives the fetch it calls.
    relatedAppsFetch_ = std::make_unique<app::QueuedHttpFetch>(services_.mainQueue);
    RelatedAppsController::Parts parts;
    parts.view = &screen.view;
    parts.overlay = &screen.overlay;
    parts.fetch = [fetch = relatedAppsFetch_.get()](app::HttpRequest request,
                                                    std::function<void(app::HttpResponse)> done) {
        fetch->fetch(std::move(request), std::move(done));
    };
    parts.openUrl = &shell::openStorePage;
    // The user agent is read once, at attach.
    parts.userAgent = app::UserAgent::current();
    parts.listingAddress = app::product::relatedAppsListing();
    parts.storePageBase = app::product::storePageBase();
    relatedApps_ = std::make_unique<RelatedAppsController>(std::move(parts));
    return *relatedApps_;
}

void MenuWiring::detachRelatedApps() {
    TIDELINK_MAIN_THREAD_ONLY();
    relatedApps_.reset();
    relatedAppsFetch_.reset();
}

} // namespace orbelle::ui
