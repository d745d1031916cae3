#include "ui/browser/screen/BrowserPopups.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "ui/browser/base/AddressRules.h"
#include "ui/browser/screen/BrowserView.h"

namespace orbelle::ui {
namespace {

constexpr char kHasOpenerScript[] = "return window.opener !== null;";

// A numeric address is a site of its own.
std::string lastTwoLabels(const std::string& host) {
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
    if (popupUrl.rfind("http", 0) != 0)
        return false;
    const std::string popupHost = AddressRules::hostOf(popupUrl);
    const std::string mainHost = AddressRules::hostOf(mainUrl);
    return lastTwoLabels(popupHost) != lastTwoLabels(mainHost) &&
           AddressRules::hostExtract(popupHost) != AddressRules::hostExtract(mainHost);
}

} // namespace

BrowserPopups::BrowserPopups(tidelink::base::MainQueue& mainQueue, BrowserView& view, WebView& mainView, Hooks hooks)
    : mainQueue_(mainQueue), view_(view), main_(mainView), hooks_(std::move(hooks)) {}

BrowserPopups::~BrowserPopups() {
    *alive_ = false;
    if (heldLoad_)
        heldLoad_->ignore();
    if (popup_)
        popup_->setEvents({});
}

void BrowserPopups::adopt(std::unique_ptr<WebView> popup, bool shown) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (popup_)
        close();
    popup_ = std::move(popup);
    if (!popup_)
        return;
    hasOpener_ = std::make_shared<std::optional<bool>>();
    WebView* target = popup_.get();
    WebView::Events events = hooks_.events ? hooks_.events(*target) : WebView::Events{};
    events.loadFinished = [this, target, finished = std::move(events.loadFinished)] {
        if (finished)
            finished();
        if (popup_.get() != target || !hasOpener_)
            return;
        target->callFunction(kHasOpenerScript, {},
                             [answer = std::weak_ptr(hasOpener_)](const WebView::ScriptResult& result) {
                                 if (auto known = answer.lock(); known && result.ok)
                                     *known = result.value == "true";
                             });
    };
    std::weak_ptr<bool> alive = alive_;
    // The policy runs at once (its effects too); only what it allows waits,
    // so that nothing is asked of the pop-up's address before it shows.
    events.navigationPolicy = [this, target, alive, decide = std::move(events.navigationPolicy)](
                                  const NavigationAction& action, PolicyDecision decision) {
        auto pending = std::make_shared<PolicyDecision>(std::move(decision));
        PolicyDecision allowed([this, target, alive, pending](PolicyDecision::Answer answer) {
            auto living = alive.lock();
            if (answer == PolicyDecision::Answer::Ignore) {
                pending->ignore();
            } else if (living && *living && popup_.get() == target && !shown_) {
                if (heldLoad_)
                    heldLoad_->ignore();
                heldLoad_.emplace(std::move(*pending));
            } else {
                pending->use();
            }
        });
        if (decide)
            decide(action, std::move(allowed));
    };
    // Dropped after the signal returns, never inside its emission.
    events.closed = [this, target, alive] {
        mainQueue_.post([this, target, alive] {
            if (auto living = alive.lock(); living && *living && popup_.get() == target)
                close();
        });
    };
    target->setEvents(std::move(events));
    shown_ = shown;
    if (shown)
        view_.showPopup(*popup_);
    else
        view_.holdPopup(*popup_);
    if (hooks_.adopted)
        hooks_.adopted();
}

void BrowserPopups::close() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!popup_)
        return;
    if (heldLoad_) {
        heldLoad_->ignore();
        heldLoad_.reset();
    }
    popup_->setEvents({});
    view_.removePopup(*popup_);
    // The view may be emitting the signal that closes it: it goes once that
    // has returned.
    std::shared_ptr<WebView> retired(std::move(popup_));
    const std::shared_ptr<std::optional<bool>> hasOpener = std::move(hasOpener_);
    // Stopped, a page not yet shown has no address.
    const bool apart = mayRunApart(retired->uri(), main_.uri());
    // Unseen, it would go on playing and loading until it goes.
    retired->stopLoading();
    // The engine keeps the web process of a view that goes: a process of
    // the pop-up's own is ended with it. A page that closed itself may no
    // longer answer: it was asked when it loaded.
    if (apart && hasOpener && hasOpener->has_value()) {
        if (!**hasOpener)
            retired->endProcess();
        mainQueue_.post([retired] {});
    } else if (apart) {
        retired->callFunction(kHasOpenerScript, {}, [retired](const WebView::ScriptResult& result) {
            if (result.ok && result.value == "false")
                retired->endProcess();
        });
    } else {
        mainQueue_.post([retired] {});
    }
    shown_ = false;
    if (hooks_.closed)
        hooks_.closed();
}

void BrowserPopups::raise() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!popup_ || shown_)
        return;
    shown_ = true;
    view_.showPopup(*popup_);
    if (heldLoad_) {
        PolicyDecision load = std::move(*heldLoad_);
        heldLoad_.reset();
        load.use();
    }
}

void BrowserPopups::dropHidden() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!popup_ || shown_)
        return;
    close();
}

void BrowserPopups::setUserAgent(const std::string& agent) {
    if (popup_)
        popup_->setUserAgent(agent);
}

} // namespace orbelle::ui
