/*
 * Decides what happens to an address a page opens by itself, as a redirect or a pop-up.
 * checkRedirect works in order. Non-http addresses get a short toast. Exempt hosts load at once.
 * Without ad blocking the user is asked. With ad blocking, the URL and host lists, then the
 * resolved numeric addresses, may drop the address silently before anyone is asked. Each question
 * pushes its address onto tempUrls_ and its pop-up flag onto redirectDialogPopups_; the answer
 * side pops both from the back through takeAnsweredDialog and takeAnsweredAddress. A shared alive
 * flag guards the toast and lookup callbacks.
 */
#include "ui/browser/navigation/RedirectGuard.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppLog.h"
#include "app/base/Localization.h"
#include "ui/browser/base/AddressRules.h"
#include "ui/base/Toast.h"

#include <algorithm>

namespace orbelle::ui {
namespace {

constexpr char kLogTag[] = "browser";

constexpr char kPopupText[] =
    "This page wants to open a popup (probably advertising). In some cases it could be a legit popup which "
    "should be allowed. If you deny the popup and your video does not play, please press play again or reload "
    "the page.\n\n%@";
constexpr char kPopupSettingsText[] =
    "\n\nTo automatically deny popups which are definitely advertising, please enable the Ad-Blocker in the "
    "app settings.";
constexpr char kRedirectText[] =
    "This page wants to redirect you to an other site. In some cases it could be a legit redirect which should "
    "be allowed. If you deny the redirect and your video does not play, please press play again or reload the "
    "page.\n\n%@";
constexpr char kRedirectSettingsText[] =
    "\n\nTo automatically deny redirects which are definitely advertising, please enable the Ad-Blocker in the "
    "app settings.";

} // namespace

RedirectGuard::RedirectGuard(Toast& toast, Hooks hooks, app::product::NavigationSites sites)
    : toast_(toast), hooks_(std::move(hooks)), sites_(std::move(sites)) {}

RedirectGuard::~RedirectGuard() {
    *alive_ = false;
}

std::string RedirectGuard::shortened(const std::string& address) {
    // Counts code points, not bytes, so the cut always lands on the first byte of a sequence.
    // Example: 75 ASCII characters give the first 70 plus "..."; exactly 70 come back unchanged.
    std::size_t points = 0;
    for (std::size_t i = 0; i < address.size(); ++i) {
        // A code point starts at every byte that is no continuation byte.
        if ((static_cast<unsigned char>(address[i]) & 0xC0) == 0x80)
            continue;
        if (points == kShownCodePoints)
            return address.substr(0, i) + "...";
        ++points;
    }
    return address;
}

Alert RedirectGuard::dialog(const std::string& address, bool popup, bool adBlocking) {
    std::string message = app::tr(popup ? kPopupText : kRedirectText);
    if (!adBlocking)
        message += app::tr(popup ? kPopupSettingsText : kRedirectSettingsText);
    // The address is substituted after translation and after the settings sentence is appended, so
    // translated texts keep their "%@" place; every occurrence is replaced.
    message = AddressRules::replaceAll(std::move(message), "%@", shortened(address));
    // The order fixes the button indexes: Allow 0, Deny 1, then Open as Popup 2 for a pop-up, then
    // Open Settings last when ad blocking is off.
    std::vector<std::string> buttons = {app::tr("Allow"), app::tr("Deny")};
    if (popup)
        buttons.push_back(app::tr("Open as Popup"));
    if (!adBlocking)
        buttons.push_back(app::tr("Open Settings"));
    return {kTag, app::tr(popup ? "Popup detected" : "Redirect detected"), message, std::move(buttons),
            std::nullopt};
}

bool RedirectGuard::isExempt(const Request& request, const app::product::NavigationSites& sites) {
    const std::string target = AddressRules::hostOf(request.url);
    // An empty referer skips the referer test entirely.
    const std::string referer = request.referer.empty() ? std::string() : AddressRules::hostOf(request.referer);
    const auto& suffixes = sites.redirectExemptSuffixes;
    // Every suffix is tested against the target host, but only the first two suffixes can also
    // exempt through the referer's host.
    for (std::size_t i = 0; i < suffixes.size(); ++i) {
        if (!target.empty() && target.ends_with(suffixes[i]))
            return true;
        if (i < 2 && !referer.empty() && referer.ends_with(suffixes[i]))
            return true;
    }
    return false;
}

void RedirectGuard::checkRedirect(const Request& request, bool popup) {
    TIDELINK_MAIN_THREAD_ONLY();
    const std::string& address = request.url;
    // Anything not starting with "http" is never asked about; a toast tells the user to open the
    // link again.
    if (address.rfind("http", 0) != 0) {
        // Only one blank-pop-up toast shows at a time; its flag clears when the toast's callback
        // runs.
        if (isShowingBlankPagePopup_)
            return;
        isShowingBlankPagePopup_ = true;
        std::weak_ptr<bool> alive = alive_;
        toast_.show({"", app::tr(kBlankPopupText), kBlankPopupSeconds, false}, [this, alive](bool) {
            if (auto living = alive.lock(); living && *living)
                isShowingBlankPagePopup_ = false;
        });
        return;
    }
    // Exempt addresses load in the main view, even when they arrived as a pop-up.
    if (isExempt(request, sites_)) {
        hooks_.loadInMainView(address, request.referer);
        return;
    }
    const bool adBlocking = hooks_.adBlocking();
    // Without ad blocking no list is consulted, and every non-exempt address gets the dialog.
    if (!adBlocking) {
        askUser(request, popup, adBlocking);
        return;
    }
    const std::string host = AddressRules::hostOf(address);
    // The URL list is checked before the host list. A hit on either drops the address without a
    // dialog, and for a pop-up the hook releases its view.
    if (hooks_.examineURL(address) || hooks_.examineHost(host)) {
        APPLOGI("%s blocked by the ad-block lists", popup ? "pop-up" : "redirect");
        if (popup && hooks_.dropPopup)
            hooks_.dropPopup();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // popupsInCheck_ counts pop-ups whose lookup is pending, so popupQuestionOpen reports true
    // before their dialog exists.
    if (popup)
        ++popupsInCheck_;
    // The request is captured by value because the lookup answers later, after this call has
    // returned.
    hooks_.resolve(host, [this, alive, request, popup](std::vector<std::string> addresses) {
        auto living = alive.lock();
        // After destruction the callback returns before touching popupsInCheck_ or the hooks.
        if (!living || !*living)
            return;
        if (popup)
            --popupsInCheck_;
        // An empty lookup result (a failed lookup) skips the numeric test and falls through to the
        // dialog.
        if (!addresses.empty() && hooks_.examineIPs(addresses)) {
            APPLOGI("%s blocked by its host's address", popup ? "pop-up" : "redirect");
            if (popup && hooks_.dropPopup)
                hooks_.dropPopup();
            return;
        }
        // This path runs only with ad blocking on, so the dialog leaves out the settings button.
        askUser(request, popup, true);
    });
}

void RedirectGuard::askUser(const Request& request, bool popup, bool adBlocking) {
    if (popup)
        popupAskedSinceInput_ = true;
    // Both stacks grow together, one entry per dialog, and each take method pops from the back.
    tempUrls_.push_back(request.url);
    redirectDialogPopups_.push_back(popup);
    hooks_.present(dialog(request.url, popup, adBlocking));
}

bool RedirectGuard::popupQuestionOpen() const {
    // True while any pop-up waits for its lookup or any pop-up's dialog is still on the stack.
    return popupsInCheck_ > 0 ||
           std::find(redirectDialogPopups_.begin(), redirectDialogPopups_.end(), true) != redirectDialogPopups_.end();
}

bool RedirectGuard::takeAnsweredDialog() {
    TIDELINK_MAIN_THREAD_ONLY();
    // An empty stack answers false, the same as a redirect's dialog.
    if (redirectDialogPopups_.empty())
        return false;
    const bool popup = redirectDialogPopups_.back();
    redirectDialogPopups_.pop_back();
    return popup;
}

std::optional<std::string> RedirectGuard::takeAnsweredAddress() {
    TIDELINK_MAIN_THREAD_ONLY();
    // With nothing waiting, an extra answer pops nothing and returns no address.
    if (tempUrls_.empty())
        return std::nullopt;
    std::string address = std::move(tempUrls_.back());
    tempUrls_.pop_back();
    return address;
}

} // namespace orbelle::ui
