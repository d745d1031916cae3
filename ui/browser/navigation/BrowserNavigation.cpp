/*
 * Routes a web view's navigation events through NavigationPolicy and the RedirectGuard, then acts
 * on the verdicts. decideAction records main-view http actions in pending_, so decideResponse can
 * hold back a cross-site redirect and hand it to the guard. The guard's questions come back
 * through answerRedirect. createPopup makes at most one pop-up view per user gesture, and observe
 * wires all of these into a view's events. Alert answers are tied to alive_, which the destructor
 * clears.
 */
#include "ui/browser/navigation/BrowserNavigation.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppLog.h"
#include "app/base/FeedbackHook.h"
#include "app/base/Localization.h"
#include "app/base/Navigator.h"
#include "ui/browser/base/AddressRules.h"
#include "ui/base/AlertPresenter.h"
#include "ui/browser/base/ScreenPage.h"
#include "ui/browser/navigation/StoreUrl.h"

namespace orbelle::ui {
namespace {

constexpr char kLogTag[] = "browser";

} // namespace

BrowserNavigation::BrowserNavigation(ScreenPage& page, AlertPresenter& alerts, Toast& toast, Services services,
                                     Sites sites)
    : page_(page), alerts_(alerts), services_(std::move(services)), sites_(std::move(sites)) {
    // The guard gets the ad-blocking and examine/resolve services and three hooks. One loads in
    // the main view. One presents its alerts, with answers routed to answerRedirect while this
    // object lives. The last drops the hidden pop-up.
    guard_ = std::make_unique<RedirectGuard>(
        toast,
        RedirectGuard::Hooks{
            services_.adBlocking,
            services_.examineURL,
            services_.examineHost,
            services_.examineIPs,
            services_.resolve,
            [this](const std::string& url, const std::string& referer) { page_.loadInMainView(url, referer); },
            [this](Alert alert) {
                alerts_.present(std::move(alert),
                                answerWhileAlive(alive_, [this](const AlertAnswer& answer) { answerRedirect(answer); }));
            },
            [this] { page_.dropHiddenPopup(); },
        },
        sites_);
}

// Answers wrapped by answerWhileAlive share this flag, so an alert answered after destruction does
// not reach this object.
BrowserNavigation::~BrowserNavigation() { *alive_ = false; }

void BrowserNavigation::showMessage(const std::string& message, const std::string& title) {
    alerts_.present(plainAlert(app::tr(title), app::tr(message)), [](const AlertAnswer&) {});
}

void BrowserNavigation::openSettings() {
    if (app::Navigator* navigator = services_.navigator ? services_.navigator() : nullptr)
        navigator->show(app::Page::Settings);
}

// "Allow" (0), "Deny" (1), for a pop-up "Open as Popup" (2); "Open
// Settings" at the cancel index, the one after these.
void BrowserNavigation::answerRedirect(const AlertAnswer& answer) {
    // Taking the dialog first tells which button set was shown. With a pop-up the cancel index is
    // 3 per the order above, so button 2 raises the pop-up. Without one it is 2, and the button >
    // 1 test keeps Deny (1) from matching cancel - 1.
    const bool popup = guard_->takeAnsweredDialog();
    if (popup)
        logPopupsDropped();
    const int cancel = RedirectGuard::cancelButton(popup);
    if (answer.button == 0 || answer.button == 1) {
        // The address is taken on Deny too, which discards it. Only Allow loads it, with the
        // address field's text as referer.
        if (std::optional<std::string> address = guard_->takeAnsweredAddress(); address && answer.button == 0)
            page_.loadInMainView(*address, page_.addressText());
        // An unseen pop-up would go on playing until the next one.
        if (popup)
            page_.dropHiddenPopup();
    } else if (answer.button == cancel - 1 && answer.button > 1) {
        page_.raisePopup();
    } else if (answer.button == cancel) {
        openSettings();
    }
}

void BrowserNavigation::observe(WebView::Events& events, bool isMain) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Pop-up views mark their actions fromPopup, which keeps them out of pending_.
    events.navigationPolicy = [this, isMain](const NavigationAction& action, PolicyDecision decision) {
        NavigationAction described = action;
        described.fromPopup = !isMain;
        decideAction(std::move(described), std::move(decision));
    };
    events.responsePolicy = [this](const NavigationResponse& response, PolicyDecision decision) {
        decideResponse(response, std::move(decision));
    };
    events.createWebView = [this](const NavigationAction& action) { return createPopup(action); };
    events.userInput = [this] {
        logPopupsDropped();
        guard_->userInput();
    };
    if (isMain) {
        // A loadingChanged set before this call is kept and called after the wrapper. One set
        // afterwards replaces the wrapper, and pending_ is then no longer cleared.
        auto loadingChanged = std::move(events.loadingChanged);
        events.loadingChanged = [this, loadingChanged](bool loading) {
            if (!loading)
                pending_.clear();
            if (loadingChanged)
                loadingChanged(loading);
        };
    }
}

void BrowserNavigation::decideAction(NavigationAction action, PolicyDecision decision) {
    TIDELINK_MAIN_THREAD_ONLY();
    // A new window is the pop-up rule's ("create" follows a use).
    if (action.newWindow) {
        decision.use();
        return;
    }
    // The policy sees the original address, whether ad blocking is on, and whether the streaming
    // notice is up.
    const NavigationVerdict verdict = NavigationPolicy::decide(
        action, {page_.originalUrl(), services_.adBlocking(), isShowingNetflix_}, sites_);
    if (verdict.cancel) {
        decision.ignore();
    } else {
        // rfind at 0 tests the prefix, so both http and https count. A later action for the same
        // address replaces the earlier one.
        if (!action.fromPopup && action.url.rfind("http", 0) == 0)
            pending_[action.url] = action;
        decision.use();
    }
    // Effects run whether or not the load was cancelled.
    carryOut(verdict, action.url);
}

void BrowserNavigation::decideResponse(const NavigationResponse& response, PolicyDecision decision) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!response.mainFrame) {
        decision.use();
        return;
    }
    if (!response.mimeTypeSupported) {
        // "use" would leave an empty page at the file's address.
        APPLOGI("a page the browser cannot show (%s) is not loaded", response.mimeType.c_str());
        decision.ignore();
        return;
    }
    // Only responses to recorded addresses are checked. Each record is erased on first use, so a
    // second response for the same address passes.
    const auto found = pending_.find(response.url);
    if (found == pending_.end()) {
        decision.use();
        return;
    }
    const NavigationAction recorded = std::move(found->second);
    pending_.erase(found);
    if (!NavigationPolicy::isCrossSiteRedirect(recorded, page_.originalUrl())) {
        decision.use();
        return;
    }
    decision.ignore();
    // The held-back load goes to the guard with false; createPopup passes true for a new pop-up.
    guard_->checkRedirect({recorded.url, recorded.referer}, false);
}

void BrowserNavigation::carryOut(const NavigationVerdict& verdict, const std::string& url) {
    // The notice does not depend on the effect and shows alongside it.
    if (verdict.showStreamingNotice)
        showStreamingNotice();
    using Effect = NavigationVerdict::Effect;
    switch (verdict.effect) {
    case Effect::None:
        return;
    case Effect::OpenWhatsApp:
        openAppLink(url, services_.canOpenScheme("whatsapp"), "WhatsApp is not installed",
                    "Please download WhatsApp and try again.");
        return;
    case Effect::OpenMessenger:
        openAppLink(url, services_.canOpenScheme("fb-messenger-public"), "Facebook Messenger is not installed",
                    "Please download Facebook Messenger and try again.");
        return;
    case Effect::OpenMail:
        openAppLink(url, services_.canOpenScheme("mailto") && services_.canSendMail(), "No Mail account",
                    "Please set up a Mail account in the Settings app and try again.");
        return;
    case Effect::Command:
        runCommand(verdict.command);
        return;
    case Effect::OpenStore:
        // A store address whose scheme no program takes is dropped without a message.
        if (!verdict.address.empty() && services_.canOpenScheme(StoreUrl::schemeOf(verdict.address)))
            services_.openUri(verdict.address);
        return;
    }
}

void BrowserNavigation::openAppLink(const std::string& url, bool available, const char* title,
                                    const char* message) {
    // The message shows both when the program is missing and when openUri returns false.
    // showMessage takes the message before the title.
    if (available && services_.openUri(url))
        return;
    showMessage(message, title);
}

void BrowserNavigation::runCommand(const std::string& command) {
    app::Navigator* navigator = services_.navigator ? services_.navigator() : nullptr;
    const std::pair<const char*, app::Page> pages[] = {{"bookmarks", app::Page::Bookmarks},
                                                       {"media", app::Page::LocalMedia},
                                                       {"settings", app::Page::Settings},
                                                       {"about", app::Page::About}};
    // Navigation commands need a navigator. Without one they are consumed silently instead of
    // falling through to the review page.
    for (const auto& [name, page] : pages) {
        if (command == name) {
            if (navigator)
                navigator->show(page);
            return;
        }
    }
    if (command == "intro") {
        if (navigator)
            navigator->presentIntro();
    } else if (command == "email") {
        if (app::FeedbackHook* feedback = services_.feedback ? services_.feedback() : nullptr)
            feedback->sendFeedback();
        else
            APPLOGI("no support mail yet");
    } else if (command == "cast") {
        if (services_.hasCastDevices())
            services_.chooseDevice();
        else
            services_.showNoCastDevice();
    } else if (command == "url") {
        page_.search();
    } else {
        // "rating": the review page, the same the menu's Rate opens.
        services_.openUri(sites_.reviewAddress);
    }
}

void BrowserNavigation::showStreamingNotice() {
    isShowingNetflix_ = true;
    const bool installed = services_.canOpenScheme(sites_.streamingScheme);
    // Button 1's label reflects whether the app was installed when the notice was shown;
    // answerStreamingNotice checks again when it is answered.
    alerts_.present({kStreamingNoticeTag, app::tr("Netflix"),
                     app::tr("If you want to cast DRM protected videos from Netflix, please use the official "
                             "Netflix app."),
                     {app::tr("Cancel"), app::tr(installed ? "Open Netflix" : "Download Netflix")},
                     std::nullopt},
                    answerWhileAlive(alive_, [this](const AlertAnswer& answer) { answerStreamingNotice(answer.button); }));
}

void BrowserNavigation::answerStreamingNotice(int button) {
    TIDELINK_MAIN_THREAD_ONLY();
    // The flag drops on any answer, so the policy stops treating the notice as shown. Only button
    // 1 opens the app or its store page.
    isShowingNetflix_ = false;
    if (button != 1)
        return;
    if (services_.canOpenScheme(sites_.streamingScheme))
        services_.openUri(sites_.streamingScheme + "://");
    else
        services_.openUri(sites_.storeProductPage + sites_.streamingStoreId);
}

bool BrowserNavigation::isLoginPopup(const std::string& url) const {
    const std::string host = AddressRules::hostOf(url);
    // Any one test is enough: a login-dialog host suffix together with the path part, an exact
    // account host, or a marker in the query.
    if (host.ends_with(sites_.loginDialogSuffix) &&
        StoreUrl::pathOf(url).find(sites_.loginDialogPathPart) != std::string::npos)
        return true;
    for (const std::string& account : sites_.loginAccountHosts) {
        if (host == account)
            return true;
    }
    const std::string query = StoreUrl::queryOf(url);
    for (const std::string& part : sites_.loginQueryParts) {
        if (query.find(part) != std::string::npos)
            return true;
    }
    return false;
}

bool BrowserNavigation::isFamilyPopupHost(const std::string& host) const {
    const auto& markers = sites_.popupFamilyMarkers;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        // The first three markers match anywhere in the host, and later ones only the whole host.
        // With five markers, indices 3 and 4 need equality.
        if (i < 3 ? host.find(markers[i]) != std::string::npos : host == markers[i])
            return true;
    }
    return false;
}

void BrowserNavigation::logPopupsDropped() {
    // Called on user input and on the redirect answer, so the count resets at each.
    if (popupsDropped_ == 0)
        return;
    APPLOGI("%d pop-ups dropped after the pop-up question of the same gesture", popupsDropped_);
    popupsDropped_ = 0;
}

WebView* BrowserNavigation::createPopup(const NavigationAction& action) {
    TIDELINK_MAIN_THREAD_ONLY();
    // One question for one gesture: a click whose handler opens windows in
    // a loop would stack a view and a question for each, replace the one
    // asked about, and ask again right after each answer.
    if (guard_->popupQuestionOpen() || guard_->popupAskedSinceInput()) {
        ++popupsDropped_;
        return nullptr;
    }
    page_.closePopup();
    std::unique_ptr<WebView> popup = services_.makePopup ? services_.makePopup() : nullptr;
    // No factory, or a factory returning null, refuses the window.
    if (!popup)
        return nullptr;
    const std::string field = page_.addressText();
    // Unlike isFamilyPopupHost, every marker here matches as a substring of the address field's
    // text.
    bool familyPage = false;
    for (const std::string& marker : sites_.popupFamilyMarkers)
        familyPage = familyPage || field.find(marker) != std::string::npos;
    if (isLoginPopup(action.url) || familyPage) {
        // A family-site window is adopted with false, but its address loads in the main view.
        // Other login windows are adopted with true and skip the redirect check.
        if (isFamilyPopupHost(AddressRules::hostOf(action.url))) {
            WebView* adopted = page_.adoptPopup(std::move(popup), false);
            page_.loadInMainView(action.url, action.referer);
            return adopted;
        }
        return page_.adoptPopup(std::move(popup), true);
    }
    WebView* adopted = page_.adoptPopup(std::move(popup), false);
    // Every other pop-up is adopted with false, then its address goes to the guard as a pop-up
    // redirect.
    guard_->checkRedirect({action.url, action.referer}, true);
    return adopted;
}

} // namespace orbelle::ui
