/*
 * Drives the browser screen, joining the main web view, the view's toolbar and address field, the
 * pop-up holder, the cast link, the sheet and the device notice, all built in the constructor from
 * the moved-in dependencies. start subscribes to the app notifications, installs the main view's
 * events, starts the device search, and then either goes home or shows the intro later. Loads go
 * through go or goWithReferer, which turn the field's text into an address in load. Page events
 * feed back into the toolbar state, the address field and the error page. Delayed work runs
 * through later, which skips jobs once the controller is gone.
 */
#include "ui/browser/screen/BrowserController.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppLog.h"
#include "app/base/AppSettings.h"
#include "app/base/Navigator.h"
#include "ui/browser/base/AddressRules.h"
#include "ui/browser/navigation/BrowserNavigation.h"
#include "ui/browser/screen/BrowserView.h"
#include "ui/browser/screen/ErrorPage.h"
#include "ui/browser/found/FoundVideosController.h"

namespace orbelle::ui {
namespace {

constexpr char kLogTag[] = "browser";

// Both scripts run only after a load finishes on a host ending in the video-site suffix, the
// second only with the ad blocker setting on.
constexpr char kVideoQualityScript[] =
    "localStorage.setItem('yt-player-quality', "
    "JSON.stringify({data: 'hd1080', expiration: 9999999999999, creation: 1}));";
constexpr char kAdblockerFlagScript[] = "myYtAdblockerEnabled=true;";

} // namespace

// castLink_ and deviceNotice_ move callbacks out of deps_, so those members of deps_ are empty
// once construction ends. deps_ is read after its own initialization, so it must be initialized
// before these members.
BrowserController::BrowserController(Dependencies dependencies, BrowserView& view, WebView& mainView, Limits limits)
    : deps_(std::move(dependencies)), view_(view), main_(mainView), limits_(limits),
      castLink_({std::move(deps_.startDeviceSearch), std::move(deps_.resumeDeviceSearch),
                 std::move(deps_.closeDeviceSearch)}),
      popups_(deps_.mainQueue, view_, main_,
              {[this](WebView& popup) { return popupEvents(popup); },
               [this] {
                   // The pop-up holder's second callback reapplies the user agent to all views and
                   // then refreshes the toolbar.
                   checkFakeUserAgent();
                   updateToolbarItems();
               },
               [this] { updateToolbarItems(); }}),
      sheet_(deps_.mainQueue, deps_.alerts, main_,
             {[this] { return found_ && found_->found().videos.has_value(); },
              [this] { return castState().selectedPlayer != nullptr; }},
             {limits.fullScreenSheetDelay, limits.sheetAgainDelay, limits.notConnectedDelay}),
      deviceNotice_(deps_.settings, deps_.alerts, {deps_.navigator, std::move(deps_.lowPowerMode)}) {}

BrowserController::~BrowserController() {
    *alive_ = false;
    // Clearing the events drops the lambdas that capture this, so the main view no longer calls
    // into this object.
    main_.setEvents({});
}

void BrowserController::start() {
    TIDELINK_MAIN_THREAD_ONLY();
    using app::notification::kDidBecomeActive;
    using app::notification::kReloadWebsite;
    using app::notification::kWillEnterForeground;
    subscriptions_.push_back(deps_.notifications.subscribe(kReloadWebViewNotification, [this](const std::any&) {
        reloadWebView();
    }));
    subscriptions_.push_back(
        deps_.notifications.subscribe(kReloadWebsite, [this](const std::any&) { reloadWebsite(); }));
    subscriptions_.push_back(
        deps_.notifications.subscribe(kDidBecomeActive, [this](const std::any&) { applicationDidBecomeActive(); }));
    subscriptions_.push_back(deps_.notifications.subscribe(
        kWillEnterForeground, [this](const std::any&) { applicationWillEnterForeground(); }));
    observeMain();
    // The stored orientation is 3 when landscape and 1 otherwise; orientationChanged compares
    // against it.
    state_.deviceOrientation = view_.isLandscape() ? 3 : 1;
    castLink_.startSearch();
    toggleToolbar();
    updateToolbarItems();
    // Home loads at once only when the intro was already done; the delayed intro still runs and
    // returns early in that case.
    if (deps_.settings.boolValue(app::setting::kShowIntroDone))
        goHome();
    later(limits_.introDelay, [this] { showIntro(); });
}

// --- Address rules -------------------------------------------------------

void BrowserController::go() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Going from the field closes any pop-up first, unlike goWithReferer.
    popups_.close();
    load({});
}

void BrowserController::goWithReferer(const std::string& referer) {
    TIDELINK_MAIN_THREAD_ONLY();
    load(referer);
}

void BrowserController::load(const std::string& referer) {
    checkFakeUserAgent();
    view_.setAddressFocus(false);
    const std::optional<std::string> address = AddressRules::addressFor(view_.addressText(), deps_.searchHost);
    // When addressFor finds no address the field is cleared and the page video is still left, but
    // nothing loads.
    state_.originalUrl = address.value_or("");
    view_.setAddressText(state_.originalUrl);
    leavePageVideo();
    if (!address) {
        APPLOGI("no address in the field's text: nothing loads");
        return;
    }
    main_.load({*address, referer});
}

void BrowserController::goHome() {
    TIDELINK_MAIN_THREAD_ONLY();
    std::string home = deps_.settings.text(app::setting::kHomepage);
    // An empty homepage setting falls back to homepage(0).
    if (home.empty())
        home = homepage(0);
    state_.originalUrl = home;
    view_.setAddressText(home);
    go();
}

void BrowserController::reloadWebView() {
    TIDELINK_MAIN_THREAD_ONLY();
    // An empty main view (nothing loaded) goes home.
    if (main_.uri().empty()) {
        goHome();
        return;
    }
    const std::string text = view_.addressText();
    bool onStartPage = false;
    for (const std::string& folder : deps_.startPageFolders)
        onStartPage = onStartPage || text.rfind(folder + "index.html", 0) == 0;
    if (!onStartPage)
        return;
    if (main_.title() == ErrorPage::kTitle) {
        goHome();
        return;
    }
    const std::string index = homepage(0);
    if (text == index)
        return;
    state_.originalUrl = index;
    view_.setAddressText(index);
    go();
}

void BrowserController::reloadWebsite() {
    TIDELINK_MAIN_THREAD_ONLY();
    checkFakeUserAgent();
    // With the fake agent on, or off the video site's www host, this is a plain reload; otherwise
    // the address swaps its desktop parameter for the mobile one and loads anew.
    if (deps_.settings.boolValue(app::setting::kFakeUserAgent) ||
        AddressRules::hostOf(main_.uri()) != deps_.videoSiteWwwHost) {
        main_.reload();
        return;
    }
    const std::string address = AddressRules::replaceAll(view_.addressText(), "app=desktop", "app=mobile");
    state_.originalUrl = address;
    view_.setAddressText(address);
    go();
}

void BrowserController::checkExternUrl() {
    TIDELINK_MAIN_THREAD_ONLY();
    const std::string address = deps_.settings.externUrl();
    // Only addresses starting with "http" are taken, and the setting is cleared after go so the
    // address loads once.
    if (address.rfind("http", 0) != 0)
        return;
    state_.originalUrl = address;
    view_.setAddressText(address);
    go();
    deps_.settings.setExternUrl("");
}

void BrowserController::openFrameList() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (found_)
        found_->openFrameList();
}

void BrowserController::framesBarChanged(bool visible) {
    TIDELINK_MAIN_THREAD_ONLY();
    view_.setFramesButtonVisible(visible);
}

// --- Address field -------------------------------------------------------

void BrowserController::search() {
    TIDELINK_MAIN_THREAD_ONLY();
    state_.showTextField = true;
    view_.setAddressFocus(true);
}

void BrowserController::textFieldDidBeginEditing() {
    TIDELINK_MAIN_THREAD_ONLY();
    state_.showTextField = true;
    // Deferred to the next turn of the main queue, after this editing event has finished.
    later(std::chrono::milliseconds(0), [this] {
        view_.selectWholeAddress();
        updateToolbarItems();
    });
}

void BrowserController::textFieldShouldReturn() {
    TIDELINK_MAIN_THREAD_ONLY();
    // returnKey tells textFieldDidEndEditing, which follows, not to overwrite the typed address
    // with the page's.
    state_.returnKey = true;
    go();
}

void BrowserController::textFieldDidEndEditing() {
    TIDELINK_MAIN_THREAD_ONLY();
    state_.showTextField = false;
    updateToolbarItems();
    // Editing that ends without Return puts the page's address back in the field.
    if (!state_.returnKey)
        updateAddress();
    state_.returnKey = false;
}

void BrowserController::cancel() {
    TIDELINK_MAIN_THREAD_ONLY();
    updateAddress();
    view_.setAddressFocus(false);
}

// --- Navigation buttons --------------------------------------------------

void BrowserController::goBack() {
    TIDELINK_MAIN_THREAD_ONLY();
    // With a pop-up open, Back closes it instead of moving the main view's history.
    if (popups_.view()) {
        popups_.close();
        return;
    }
    leavePageVideo();
    main_.goBack();
    later(limits_.relayoutDelay, [this] { main_.relayout(); });
}

void BrowserController::goForward() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Unlike goBack, the page video is left even when Forward only closes a pop-up.
    leavePageVideo();
    if (popups_.view()) {
        popups_.close();
        return;
    }
    main_.goForward();
    later(limits_.relayoutDelay, [this] { main_.relayout(); });
}

void BrowserController::stop() {
    TIDELINK_MAIN_THREAD_ONLY();
    main_.stopLoading();
    view_.setProgress(1.0, false);
    state_.isLoading = false;
    updateToolbarItems();
}

void BrowserController::reload() {
    TIDELINK_MAIN_THREAD_ONLY();
    checkFakeUserAgent();
    leavePageVideo();
    view_.setAddressFocus(false);
    main_.reload();
}

void BrowserController::openBookmarks() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (app::Navigator* navigator = deps_.navigator())
        navigator->show(app::Page::Bookmarks);
}

void BrowserController::toggleMenu() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (app::Navigator* navigator = deps_.navigator())
        navigator->toggleMenu();
}

void BrowserController::loadInMainView(const std::string& url, const std::string& referer) {
    TIDELINK_MAIN_THREAD_ONLY();
    state_.originalUrl = url;
    view_.setAddressText(url);
    goWithReferer(referer);
}

// --- Bars ----------------------------------------------------------------

void BrowserController::toggleToolbar() {
    TIDELINK_MAIN_THREAD_ONLY();
    const std::string text = view_.addressText();
    // With an empty field the bar hides unless the field is being edited; otherwise it hides
    // exactly on homepage(0).
    const bool hidden = text.empty() ? !state_.showTextField : text == homepage(0);
    // An unchanged state skips the toolbar update.
    if (hidden == view_.bottomBarHidden())
        return;
    view_.setBottomBarHidden(hidden);
    updateToolbarItems();
}

void BrowserController::updateToolbarItems() {
    TIDELINK_MAIN_THREAD_ONLY();
    NavigationBar bar;
    bar.backEnabled = main_.canGoBack() || popups_.view() != nullptr;
    bar.forwardEnabled = main_.canGoForward();
    // The cast item has a no-device form while the device list is empty.
    const BarItem cast = castState().devices.empty() ? BarItem::CastNone : BarItem::Cast;
    const bool landscape = view_.isLandscape();
    if (view_.bottomBarHidden()) {
        bar.title = NavigationBar::Title::Logo;
        bar.left = {BarItem::Menu};
        bar.right = {cast};
    } else {
        // The desktop window follows the tablet's arrangement.
        bar.title = NavigationBar::Title::AddressField;
        bar.left = {BarItem::Menu, BarItem::Back, BarItem::Forward, BarItem::Home, BarItem::Bookmarks};
        bar.right = {cast, state_.isLoading ? BarItem::Stop : BarItem::Reload};
    }
    bar.titleVisible = true;
    bar.fieldFontPoints = 14;
    bar.fieldHeight = 30;
    view_.setNavigationBar(bar);
    view_.setSliderWidth(landscape ? 700 : 500);
}

void BrowserController::updateButtonStates() {
    TIDELINK_MAIN_THREAD_ONLY();
    // The connected state is pushed only while devices exist; the toolbar is refreshed either way.
    if (!castState().devices.empty())
        view_.setCastConnected(castState().selectedPlayer && castState().isConnected);
    updateToolbarItems();
}

void BrowserController::orientationChanged() {
    TIDELINK_MAIN_THREAD_ONLY();
    const int orientation = view_.isLandscape() ? 3 : 1;
    if (orientation == state_.deviceOrientation)
        return;
    state_.deviceOrientation = orientation;
    updateToolbarItems();
    castLink_.relayoutControls();
}

// --- Page loading --------------------------------------------------------

void BrowserController::observeMain() {
    WebView::Events events;
    events.loadingChanged = [this](bool loading) { loadingChanged(loading); };
    events.uriChanged = [this] { updateAddress(); };
    events.titleChanged = [this] {
        // pageTitleChanged_ and addressChanged_ may be unset, and each is called only when set.
        if (pageTitleChanged_)
            pageTitleChanged_();
    };
    events.progressChanged = [this](double progress) { view_.setProgress(progress, true); };
    events.fullScreenChanged = [this](bool fullScreen) { sheet_.fullScreenChanged(fullScreen); };
    events.loadFailed = [this](const LoadError& error) { loadFailed(main_, error); };
    events.loadFinished = [this] { loadFinished(); };
    // navigation_ adds its handlers to the same events before they are installed; true marks the
    // main view, while popupEvents passes false.
    if (navigation_)
        navigation_->observe(events, true);
    main_.setEvents(std::move(events));
}

WebView::Events BrowserController::popupEvents(WebView& popup) {
    WebView::Events events;
    // A pop-up's load failure shows the error page in that pop-up, not the main view.
    events.loadFailed = [this, target = &popup](const LoadError& error) { loadFailed(*target, error); };
    events.loadFinished = [this] { loadFinished(); };
    if (navigation_)
        navigation_->observe(events, false);
    return events;
}

void BrowserController::loadingChanged(bool loading) {
    // Only the change from not loading to loading counts as a new page, so repeated true events do
    // not restart the cast or found-videos state.
    const bool newPage = !state_.isLoading && loading;
    if (newPage)
        castLink_.pageStarted();
    state_.isLoading = loading;
    updateToolbarItems();
    if (newPage && found_)
        found_->pageLoadStarted();
}

void BrowserController::checkFakeUserAgent() {
    TIDELINK_MAIN_THREAD_ONLY();
    const std::string agent =
        deps_.settings.boolValue(app::setting::kFakeUserAgent) ? kDesktopUserAgent : deps_.userAgent;
    main_.setUserAgent(agent);
    // The main view and the pop-ups always share one agent.
    popups_.setUserAgent(agent);
}

void BrowserController::updateAddress() {
    TIDELINK_MAIN_THREAD_ONLY();
    const std::string address = main_.uri();
    if (!address.empty())
        view_.setAddressText(address);
    if (addressChanged_)
        addressChanged_();
}

void BrowserController::loadFailed(WebView& view, const LoadError& error) {
    view_.setProgress(1.0, false);
    state_.isLoading = false;
    updateToolbarItems();
    toggleToolbar();
    APPLOGI("load failed domain=%s code=%d url=%s", error.domain.c_str(), error.code, error.failingUrl.c_str());
    // Progress and toolbar are reset before this test, so they are consistent even when no error
    // page is shown.
    if (!ErrorPage::shows(error))
        return;
    // The error page's base is the failing URL when valid, else the field's text.
    const std::string base = AddressRules::isValid(error.failingUrl) ? error.failingUrl : view_.addressText();
    view.loadAlternateHtml(ErrorPage::html(error, homepage(0), homepage(2), homepage(1)), base);
}

void BrowserController::loadFinished() {
    // The main view's address becomes the current page even when the finished load was a pop-up's.
    state_.originalUrl = main_.uri();
    toggleToolbar();
    // An empty suffix would match every host, so it turns the scripts off.
    if (deps_.videoSiteSuffix.empty() || !AddressRules::hostOf(main_.uri()).ends_with(deps_.videoSiteSuffix))
        return;
    main_.callFunction(kVideoQualityScript, {});
    if (deps_.settings.boolValue(app::setting::kAdblocker))
        main_.callFunction(kAdblockerFlagScript, {});
}

// --- Application states --------------------------------------------------

void BrowserController::applicationDidBecomeActive() {
    TIDELINK_MAIN_THREAD_ONLY();
    castLink_.becameActive();
    // The network check runs only once the intro was done.
    if (deps_.checkNetworkPolicy && deps_.settings.boolValue(app::setting::kShowIntroDone))
        deps_.checkNetworkPolicy();
    deviceNotice_.check();
    later(limits_.externUrlDelay, [this] { checkExternUrl(); });
    toggleToolbar();
}

void BrowserController::applicationWillEnterForeground() {
    TIDELINK_MAIN_THREAD_ONLY();
    orientationChanged();
    reloadWebView();
    castLink_.willEnterForeground();
}

void BrowserController::didEnterBackground() {
    TIDELINK_MAIN_THREAD_ONLY();
    castLink_.didEnterBackground();
    updateButtonStates();
}

void BrowserController::leavePageVideo() {
    if (found_)
        found_->pageLeft();
    castLink_.pageLeft();
}

void BrowserController::castStoppedInBackground() {
    TIDELINK_MAIN_THREAD_ONLY();
    castLink_.relayoutControls();
}

void BrowserController::showIntro() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (deps_.settings.boolValue(app::setting::kShowIntroDone))
        return;
    if (app::Navigator* navigator = deps_.navigator()) {
        // The flag is set only when a navigator existed to present the intro; otherwise a later
        // check tries again.
        navigator->presentIntro();
        // Presented: a later start goes home instead.
        deps_.settings.setBool(app::setting::kShowIntroDone, true);
    }
}

void BrowserController::openSettings() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (app::Navigator* navigator = deps_.navigator())
        navigator->show(app::Page::Settings);
}

void BrowserController::later(std::chrono::milliseconds delay, std::function<void()> job) {
    std::weak_ptr<bool> alive = alive_;
    // Jobs still queued at destruction run anyway, so each checks the alive flag before calling
    // into this object.
    auto guarded = [alive, job = std::move(job)] {
        if (auto living = alive.lock(); living && *living)
            job();
    };
    // A zero delay posts without a timer.
    if (delay.count() == 0)
        deps_.mainQueue.post(std::move(guarded));
    else
        deps_.mainQueue.postAfter(delay, std::move(guarded));
}

// --- BrowserScreen -------------------------------------------------------

std::string BrowserController::addressText() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return view_.addressText();
}

void BrowserController::setAddressText(const std::string& text) {
    TIDELINK_MAIN_THREAD_ONLY();
    view_.setAddressText(text);
}

// --- ScreenPage ----------------------------------------------------------

WebView* BrowserController::adoptPopup(std::unique_ptr<WebView> popup, bool shown) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Returns the holder's view after the adoption.
    popups_.adopt(std::move(popup), shown);
    return popups_.view();
}

} // namespace orbelle::ui
