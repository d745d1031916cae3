/*
 * Runs the browser screen: it drives the BrowserView, the main WebView and at most one pop-up
 * WebView, and reacts to their events, app notifications, address-field callbacks and bar buttons.
 * Loads go through load(), which normalises the field's text with AddressRules, records it in
 * state_.originalUrl and tells the found-videos and cast parts that the page was left. Alerts are
 * presented with a numeric tag, and their answers are routed through AlertDispatch back into
 * public methods here. Delayed work and alert answers hold only a weak pointer to alive_, which
 * the destructor clears, so none of them runs after the controller is gone. start() must run
 * before the notifications and events reach the controller.
 */
#include "ui/browser/BrowserController.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppLog.h"
#include "app/base/AppSettings.h"
#include "app/cast/CastSession.h"
#include "app/base/Localization.h"
#include "app/base/Navigator.h"
#include "ui/browser/AddressRules.h"
#include "ui/browser/AlertDispatch.h"
#include "ui/base/AlertPresenter.h"
#include "ui/browser/BrowserNavigation.h"
#include "ui/browser/BrowserView.h"
#include "ui/browser/ErrorPage.h"
#include "ui/browser/FoundVideosController.h"
#include "ui/cast/MediaControls.h"

namespace orbelle::ui {
namespace {

constexpr char kLogTag[] = "browser";

// Run in the main view after a page whose host ends with the video-site suffix finishes loading;
// see loadFinished.
constexpr char kVideoQualityScript[] =
    "localStorage.setItem('yt-player-quality', "
    "JSON.stringify({data: 'hd1080', expiration: 9999999999999, creation: 1}));";
constexpr char kAdblockerFlagScript[] = "myYtAdblockerEnabled=true;";
// Its result text, "true" or "false", is what observe and closePopup compare against.
constexpr char kHasOpenerScript[] = "return window.opener !== null;";

// A numeric address is a site of its own.
std::string lastTwoLabels(const std::string& host) {
    // Hosts made only of digits and dots, or containing ':', are returned whole. Otherwise the
    // last two labels are kept: "a.b.c" has last 3 and before 1, which gives "b.c". A host with
    // one dot, or whose only dot is leading, is returned whole.
    if (host.find_first_not_of("0123456789.") == std::string::npos || host.find(':') != std::string::npos)
        return host;
    const std::size_t last = host.rfind('.');
    if (last == std::string::npos || last == 0)
        return host;
    const std::size_t before = host.rfind('.', last - 1);
    return before == std::string::npos ? host : host.substr(before + 1);
}

// A pop-up with an opener runs in its opener's web process; one without
// may run in a process of its own only when it shows another site. Hosts
// that might be one site count as one: its process is then left alone.
bool mayRunApart(const std::string& popupUrl, const std::string& mainUrl) {
    // Only http(s) pop-ups can count as apart; both the two-label comparison and hostExtract must
    // differ.
    if (popupUrl.rfind("http", 0) != 0)
        return false;
    const std::string popupHost = AddressRules::hostOf(popupUrl);
    const std::string mainHost = AddressRules::hostOf(mainUrl);
    return lastTwoLabels(popupHost) != lastTwoLabels(mainHost) &&
           AddressRules::hostExtract(popupHost) != AddressRules::hostExtract(mainHost);
}

constexpr char kFullScreenSheetText[] =
    "If this video contains any ads tap the 'Skip Video-Ad' button. Please wait until the main movie begins "
    "before pressing the 'Cast now' button. After tapping the 'Cast now' button you can minimze this video by "
    "pressing the 'Done' button in top of this window.";
constexpr char kDesktopAgentText[] =
    "Please keep in mind that Change User-Agent to Desktop is still enabled in the Settings. It will prevent you "
    "from playing and casting videos on most websites. Please only enable this setting, if a website does not "
    "display your video and you know what you are doing. In general please leave this option disabled in the "
    "Settings.";
constexpr char kLowPowerText[] =
    "Some videos will not play until you disable the Low Power Mode under Settings > Battery. The Low Power Mode "
    "automatically disables when the battery level rises to a sufficient level again.";

} // namespace

BrowserController::BrowserController(Dependencies dependencies, BrowserView& view, WebView& mainView, Limits limits)
    : deps_(std::move(dependencies)), view_(view), main_(mainView), limits_(limits) {}

BrowserController::~BrowserController() {
    *alive_ = false;
    // Removes the handlers that capture this, so that neither view calls into a destroyed
    // controller.
    main_.setEvents({});
    if (popup_)
        popup_->setEvents({});
}

void BrowserController::start() {
    TIDELINK_MAIN_THREAD_ONLY();
    using app::notification::kDidBecomeActive;
    using app::notification::kReloadWebsite;
    using app::notification::kWillEnterForeground;
    // Each handler captures this; these subscriptions are kept in subscriptions_.
    subscriptions_.push_back(deps_.notifications.subscribe(kReloadWebViewNotification, [this](const std::any&) {
        reloadWebView();
    }));
    subscriptions_.push_back(
        deps_.notifications.subscribe(kReloadWebsite, [this](const std::any&) { reloadWebsite(); }));
    subscriptions_.push_back(
        deps_.notifications.subscribe(kDidBecomeActive, [this](const std::any&) { applicationDidBecomeActive(); }));
    subscriptions_.push_back(deps_.notifications.subscribe(
        kWillEnterForeground, [this](const std::any&) { applicationWillEnterForeground(); }));
    observe(main_, true);
    // Uses the same 3 and 1 values that orientationChanged compares against.
    state_.deviceOrientation = view_.isLandscape() ? 3 : 1;
    // Linux asks for no local-network permission first: the search starts
    // whether or not the intro ran.
    if (deps_.startDeviceSearch)
        deps_.startDeviceSearch();
    toggleToolbar();
    updateToolbarItems();
    // Goes home only after the intro has run once. showIntro still fires after introDelay and
    // returns at once when the intro is done.
    if (deps_.settings.boolValue(app::setting::kShowIntroDone))
        goHome();
    later(limits_.introDelay, [this] { showIntro(); });
}

// --- Address rules -------------------------------------------------------

void BrowserController::go() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Closing the pop-up first makes the load happen in the visible main view.
    if (popup_)
        closePopup();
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
    // originalUrl and the field are rewritten even when no address results; they are then left
    // empty.
    state_.originalUrl = address.value_or("");
    view_.setAddressText(state_.originalUrl);
    // Runs before the early return, so the found videos and the cast record are told the page was
    // left even when nothing loads.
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
    if (main_.uri().empty()) {
        goHome();
        return;
    }
    const std::string text = view_.addressText();
    bool onStartPage = false;
    // Only a field beginning with one of the start-page folders plus "index.html" counts; any
    // other page is left alone.
    for (const std::string& folder : deps_.startPageFolders)
        onStartPage = onStartPage || text.rfind(folder + "index.html", 0) == 0;
    if (!onStartPage)
        return;
    if (main_.title() == ErrorPage::kTitle) {
        goHome();
        return;
    }
    const std::string index = homepage(0);
    // Already on the plain start page: nothing reloads. A start page with anything after
    // "index.html" is replaced by the plain one.
    if (text == index)
        return;
    state_.originalUrl = index;
    view_.setAddressText(index);
    go();
}

void BrowserController::reloadWebsite() {
    TIDELINK_MAIN_THREAD_ONLY();
    checkFakeUserAgent();
    // A plain reload unless the desktop agent is off and the page is on the video site's www host;
    // in that case the address is switched from the desktop to the mobile variant and loaded anew.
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
    if (address.rfind("http", 0) != 0)
        return;
    state_.originalUrl = address;
    view_.setAddressText(address);
    go();
    // Cleared after the load so the same address opens only once.
    deps_.settings.setExternUrl("");
}

void BrowserController::openFrame(std::size_t index) {
    TIDELINK_MAIN_THREAD_ONLY();
    const auto& list = frames();
    if (!list || index >= list->size())
        return;
    // Read before the field is overwritten, so the referer is the page that listed the frame.
    const std::string referer = view_.addressText();
    const std::string address = (*list)[index];
    state_.originalUrl = address;
    view_.setAddressText(address);
    goWithReferer(referer);
}

void BrowserController::framesBarChanged(bool visible) {
    TIDELINK_MAIN_THREAD_ONLY();
    view_.setFramesButtonVisible(visible);
}

void BrowserController::openFrameList() {
    TIDELINK_MAIN_THREAD_ONLY();
    const auto& list = frames();
    if (!list || list->empty())
        return;
    // A single frame opens at once. With more, the Cancel button at index 0 shifts every frame's
    // button by one, which the dispatch of tag 105 undoes.
    if (list->size() == 1) {
        openFrame(0);
        return;
    }
    std::vector<std::string> buttons{app::tr("Cancel")};
    buttons.insert(buttons.end(), list->begin(), list->end());
    present(105, app::tr("Video list"), app::tr("Which Video do you want to open?"), std::move(buttons));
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
    // Posted rather than run inline, so the selection and bar update happen after the current
    // focus handling returns.
    later(std::chrono::milliseconds(0), [this] {
        view_.selectWholeAddress();
        updateToolbarItems();
    });
}

void BrowserController::textFieldShouldReturn() {
    TIDELINK_MAIN_THREAD_ONLY();
    state_.returnKey = true;
    go();
}

void BrowserController::textFieldDidEndEditing() {
    TIDELINK_MAIN_THREAD_ONLY();
    state_.showTextField = false;
    updateToolbarItems();
    // After Return, go() has already put the normalised address in the field; updating from the
    // old URI would overwrite it.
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
    // With a pop-up open, Back closes it instead of navigating the main view.
    if (popup_) {
        closePopup();
        return;
    }
    leavePageVideo();
    main_.goBack();
    // The relayout is deferred by relayoutDelay and dropped if the controller is gone by then.
    later(limits_.relayoutDelay, [this] { main_.relayout(); });
}

void BrowserController::goForward() {
    TIDELINK_MAIN_THREAD_ONLY();
    leavePageVideo();
    if (popup_) {
        closePopup();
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

void BrowserController::adoptPopup(std::unique_ptr<WebView> popup, bool shown) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Only one pop-up is kept: the previous one is closed and released first. Passing null just
    // closes it.
    if (popup_)
        closePopup();
    popup_ = std::move(popup);
    if (!popup_)
        return;
    // A fresh, unknown answer for each pop-up; its loadFinished fills it in through a weak
    // pointer.
    popupHasOpener_ = std::make_shared<std::optional<bool>>();
    observe(*popup_, false);
    popupShown_ = shown;
    // An unshown pop-up is held hidden; raisePopup or dropHiddenPopup decides its fate later.
    if (shown)
        view_.showPopup(*popup_);
    else
        view_.holdPopup(*popup_);
    // Applies the current agent to the new pop-up as well.
    checkFakeUserAgent();
    updateToolbarItems();
}

void BrowserController::closePopup() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!popup_)
        return;
    // Handlers go first, so the closing view can no longer call back into the controller.
    popup_->setEvents({});
    view_.removePopup(*popup_);
    // The view may be emitting the signal that closes it: it goes once that
    // has returned.
    std::shared_ptr<WebView> retired(std::move(popup_));
    const std::shared_ptr<std::optional<bool>> hasOpener = std::move(popupHasOpener_);
    // Stopped, a page not yet shown has no address.
    const bool apart = mayRunApart(retired->uri(), main_.uri());
    // Unseen, it would go on playing and loading until it goes.
    retired->stopLoading();
    // The engine keeps the web process of a view that goes: a process of
    // the pop-up's own is ended with it. A page that closed itself may no
    // longer answer: it was asked when it loaded.
    if (apart && hasOpener && hasOpener->has_value()) {
        // A known answer decides at once: the process is ended only when the pop-up had no opener.
        if (!**hasOpener)
            retired->endProcess();
        // The lambda keeps the view alive until a later main-loop turn, so it is destroyed outside
        // the signal that may be closing it.
        deps_.mainQueue.post([retired] {});
    } else if (apart) {
        // The opener is still unknown, so it is asked now; the callback holds the view until the
        // answer arrives.
        retired->callFunction(kHasOpenerScript, {}, [retired](const WebView::ScriptResult& result) {
            if (result.ok && result.value == "false")
                retired->endProcess();
        });
    } else {
        deps_.mainQueue.post([retired] {});
    }
    popupShown_ = false;
    updateToolbarItems();
}

void BrowserController::raisePopup() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Acts only on a held, unshown pop-up.
    if (!popup_ || popupShown_)
        return;
    popupShown_ = true;
    view_.showPopup(*popup_);
}

void BrowserController::dropHiddenPopup() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!popup_ || popupShown_)
        return;
    closePopup();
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
    // An empty field hides the bar unless the field is being edited. Otherwise, the bar is hidden
    // exactly when the field shows homepage(0).
    const bool hidden = text.empty() ? !state_.showTextField : text == homepage(0);
    if (hidden == view_.bottomBarHidden())
        return;
    view_.setBottomBarHidden(hidden);
    updateToolbarItems();
}

void BrowserController::updateToolbarItems() {
    TIDELINK_MAIN_THREAD_ONLY();
    NavigationBar bar;
    // Back is enabled whenever a pop-up exists, since goBack then closes it.
    bar.backEnabled = main_.canGoBack() || popup_ != nullptr;
    bar.forwardEnabled = main_.canGoForward();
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
    // The connected look is updated only when cast devices are known.
    if (!castState().devices.empty())
        view_.setCastConnected(castState().selectedPlayer && castState().isConnected);
    updateToolbarItems();
}

void BrowserController::orientationChanged() {
    TIDELINK_MAIN_THREAD_ONLY();
    const int orientation = view_.isLandscape() ? 3 : 1;
    // Nothing is redrawn unless the orientation actually changed.
    if (orientation == state_.deviceOrientation)
        return;
    state_.deviceOrientation = orientation;
    updateToolbarItems();
    if (mediaControls_)
        mediaControls_->updateTableViewPrepare();
}

// --- Page loading --------------------------------------------------------

void BrowserController::observe(WebView& view, bool isMain) {
    WebView::Events events;
    // Both views get loadFailed; only the main view reports loading, URI, title, progress and
    // full-screen changes.
    WebView* target = &view;
    if (isMain) {
        events.loadingChanged = [this](bool loading) { loadingChanged(loading); };
        events.uriChanged = [this] { updateAddress(); };
        events.titleChanged = [this] {
            if (pageTitleChanged_)
                pageTitleChanged_();
        };
        events.progressChanged = [this](double progress) { view_.setProgress(progress, true); };
        events.fullScreenChanged = [this](bool fullScreen) { fullScreenChanged(fullScreen); };
    }
    events.loadFailed = [this, target](const LoadError& error) { loadFailed(*target, error); };
    if (isMain) {
        events.loadFinished = [this] { loadFinished(); };
    } else {
        events.loadFinished = [this, target] {
            loadFinished();
            // Ignores a view that is no longer the current pop-up, and a pop-up whose answer
            // holder is gone.
            if (popup_.get() != target || !popupHasOpener_)
                return;
            target->callFunction(kHasOpenerScript, {},
                                 [answer = std::weak_ptr(popupHasOpener_)](const WebView::ScriptResult& result) {
                                     // The weak holder lets a pop-up closed before the script
                                     // answers drop the answer.
                                     if (auto known = answer.lock(); known && result.ok)
                                         *known = result.value == "true";
                                 });
        };
    }
    // The navigation, if present, is given the events before they are installed on the view.
    if (navigation_)
        navigation_->observe(events, isMain);
    if (!isMain) {
        // Dropped after the signal returns, never inside its emission.
        events.closed = [this, target] {
            // Deferred to the next main-loop turn, and only acts if the same view is still the
            // pop-up.
            later(std::chrono::milliseconds(0), [this, target] {
                if (popup_.get() == target)
                    closePopup();
            });
        };
    }
    view.setEvents(std::move(events));
}

void BrowserController::loadingChanged(bool loading) {
    // Only the rising edge, from not loading to loading, counts as a new page.
    const bool newPage = !state_.isLoading && loading;
    if (newPage && cast_)
        cast_->recordEvent({app::CastRecord::Event::Kind::Forgotten});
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
    if (popup_)
        popup_->setUserAgent(agent);
}

void BrowserController::updateAddress() {
    TIDELINK_MAIN_THREAD_ONLY();
    const std::string address = main_.uri();
    // An empty URI leaves the field's text as it is.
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
    if (!ErrorPage::shows(error))
        return;
    // The error page's base is the failing URL when it is valid, otherwise the field's text.
    const std::string base = AddressRules::isValid(error.failingUrl) ? error.failingUrl : view_.addressText();
    view.loadAlternateHtml(ErrorPage::html(error, homepage(0), homepage(2), homepage(1)), base);
}

void BrowserController::loadFinished() {
    state_.originalUrl = main_.uri();
    toggleToolbar();
    // An empty suffix turns the injected scripts off entirely.
    if (deps_.videoSiteSuffix.empty() || !AddressRules::hostOf(main_.uri()).ends_with(deps_.videoSiteSuffix))
        return;
    main_.callFunction(kVideoQualityScript, {});
    if (deps_.settings.boolValue(app::setting::kAdblocker))
        main_.callFunction(kAdblockerFlagScript, {});
}

void BrowserController::fullScreenChanged(bool fullScreen) {
    fullScreen_ = fullScreen;
    // The sheet waits fullScreenSheetDelay; showFullScreenSheet rechecks fullScreen_, so leaving
    // full screen before then cancels it.
    if (fullScreen)
        later(limits_.fullScreenSheetDelay, [this] { showFullScreenSheet(); });
}

void BrowserController::showFullScreenSheet() {
    // Needs full screen and a found movie list; otherwise nothing is shown.
    if (!fullScreen_ || !found_ || !found_->found().movieList)
        return;
    present(kFullScreenSheet, app::tr(kFullScreenSheetText), "",
            {app::tr("Cast now"), app::tr("Skip Video-Ad"), app::tr("Cancel")});
}

void BrowserController::skipAdFromSheet() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!fullScreen_)
        return;
    // No frame token: every frame's skip handler acts.
    main_.callFunction("quennetSkipAd();", {});
    // The sheet comes back after sheetAgainDelay, while still in full screen.
    later(limits_.sheetAgainDelay, [this] { showFullScreenSheet(); });
}

void BrowserController::castNowFromSheet() {
    TIDELINK_MAIN_THREAD_ONLY();
    // With a player selected, casting goes through the hook; without one, the video is stopped and
    // the not-connected hook runs after notConnectedDelay.
    if (castState().selectedPlayer) {
        if (sheetHooks_.castNowFromActivity)
            sheetHooks_.castNowFromActivity();
        return;
    }
    main_.callFunction("quennetStopVideo();", {});
    later(limits_.notConnectedDelay, [this] {
        if (sheetHooks_.showNotConnected)
            sheetHooks_.showNotConnected();
    });
}

// --- Application states --------------------------------------------------

void BrowserController::applicationDidBecomeActive() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (cast_)
        cast_->recordEvent({app::CastRecord::Event::Kind::BecameActive});
    // The network policy is checked only once the intro has run.
    if (deps_.checkNetworkPolicy && deps_.settings.boolValue(app::setting::kShowIntroDone))
        deps_.checkNetworkPolicy();
    checkDesktopAndLowPowerMode();
    later(limits_.externUrlDelay, [this] { checkExternUrl(); });
    // Checks the extern URL after externUrlDelay, then updates the bar.
    toggleToolbar();
}

void BrowserController::applicationWillEnterForeground() {
    TIDELINK_MAIN_THREAD_ONLY();
    orientationChanged();
    reloadWebView();
    // Either the cast session handles the foreground or, without one, the device search resumes.
    if (cast_)
        cast_->willEnterForeground();
    else if (deps_.resumeDeviceSearch)
        deps_.resumeDeviceSearch();
}

void BrowserController::didEnterBackground() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (cast_) {
        // The session also lets the selected TV's status go.
        cast_->didEnterBackground();
    } else if (deps_.closeDeviceSearch) {
        deps_.closeDeviceSearch();
    }
    updateButtonStates();
}

const app::CastState& BrowserController::castState() const {
    TIDELINK_MAIN_THREAD_ONLY();
    // A shared empty state when there is no session, so callers always get a reference with no
    // devices and no selected player.
    static const app::CastState nothingFound;
    return cast_ ? cast_->state() : nothingFound;
}

const std::optional<std::vector<std::string>>& BrowserController::frames() const {
    static const std::optional<std::vector<std::string>> none;
    return found_ ? found_->found().iframeList : none;
}

void BrowserController::leavePageVideo() {
    if (found_)
        found_->pageLeft();
    if (cast_)
        cast_->recordEvent({app::CastRecord::Event::Kind::PageLeft});
}

bool BrowserController::isMediaLoaded() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return cast_ && cast_->isMediaLoaded();
}

bool BrowserController::isPlayingMedia() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return cast_ && cast_->isPlayingMedia();
}

void BrowserController::setMediaControls(MediaControls* controls) {
    TIDELINK_MAIN_THREAD_ONLY();
    mediaControls_ = controls;
}

void BrowserController::castStoppedInBackground() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (mediaControls_)
        mediaControls_->updateTableViewPrepare();
}

void BrowserController::checkDesktopAndLowPowerMode() {
    TIDELINK_MAIN_THREAD_ONLY();
    // The flag keeps the notice from showing again until it is answered; answerDeviceNotice clears
    // it.
    if (state_.isShowingDesktopOrLowPowerMode)
        return;
    app::Navigator* navigator = deps_.navigator();
    // Shown only while the browser page is on top, or when there is no navigator.
    if (navigator && navigator->top() != app::Page::Browser)
        return;
    // The desktop-agent notice takes precedence; low power is checked only when the agent is off.
    if (deps_.settings.boolValue(app::setting::kFakeUserAgent)) {
        state_.isShowingDesktopOrLowPowerMode = true;
        present(116, app::tr("Action required"), app::tr(kDesktopAgentText),
                {app::tr("OK"), app::tr("Open Settings")});
    } else if (deps_.lowPowerMode && deps_.lowPowerMode()) {
        state_.isShowingDesktopOrLowPowerMode = true;
        present(116, app::tr("Low Power Mode"), app::tr(kLowPowerText), {app::tr("OK")});
    }
}

void BrowserController::showIntro() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (deps_.settings.boolValue(app::setting::kShowIntroDone))
        return;
    // The flag is set only when a navigator existed to present the intro.
    if (app::Navigator* navigator = deps_.navigator()) {
        navigator->presentIntro();
        // Presented: a later start goes home instead.
        deps_.settings.setBool(app::setting::kShowIntroDone, true);
    }
}

// --- Alerts --------------------------------------------------------------

void BrowserController::showMessage(const std::string& message, const std::string& title) {
    TIDELINK_MAIN_THREAD_ONLY();
    deps_.alerts.present(plainAlert(app::tr(title), app::tr(message)), [](const AlertAnswer&) {});
}

void BrowserController::answerAlert(const AlertAnswer& answer) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!AlertDispatch::dispatch(*this, answer))
        APPLOGI("alert answer tag=%d button=%d: no operation", answer.tag.value_or(-1), answer.button);
}

void BrowserController::openSettings() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (app::Navigator* navigator = deps_.navigator())
        navigator->show(app::Page::Settings);
}

void BrowserController::presentAlert(Alert alert) {
    TIDELINK_MAIN_THREAD_ONLY();
    std::weak_ptr<bool> alive = alive_;
    // Answers that arrive after the controller is destroyed are dropped by the alive check.
    deps_.alerts.present(std::move(alert), [this, alive](const AlertAnswer& answer) {
        if (auto living = alive.lock(); living && *living)
            answerAlert(answer);
    });
}

void BrowserController::present(int tag, const std::string& title, const std::string& message,
                                std::vector<std::string> buttons) {
    TIDELINK_MAIN_THREAD_ONLY();
    presentAlert({tag, title, message, std::move(buttons), std::nullopt});
}

void BrowserController::later(std::chrono::milliseconds delay, std::function<void()> job) {
    std::weak_ptr<bool> alive = alive_;
    auto guarded = [alive, job = std::move(job)] {
        if (auto living = alive.lock(); living && *living)
            job();
    };
    // A zero delay is still posted to the main queue, never run inline, so the job always runs
    // after the current call returns.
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

} // namespace orbelle::ui
