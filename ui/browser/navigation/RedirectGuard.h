#pragma once

// The redirect and pop-up guard: an address a page opens by itself loads at
// once on the exempt sites, is dropped without a word (a pop-up with its
// view) when the ad-block lists know it, and otherwise waits for the user's
// answer to dialog 101 (its address on `tempUrls`, which the guard keeps).
// Main thread only; the host lookup answers on the main thread.

#include "app/base/ProductAddresses.h"
#include "ui/base/AlertPresenter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::ui {

class Toast;

class RedirectGuard {
public:
    static constexpr int kTag = 101;
    // Longer addresses are cut in the dialog.
    static constexpr std::size_t kShownCodePoints = 70;
    static constexpr char kBlankPopupText[] =
        "This page is trying to open a blank popup to reload ads. Please open the link again.";
    static constexpr int kBlankPopupSeconds = 5;

    struct Request {
        std::string url;
        // Empty when the request carries none.
        std::string referer;
    };
    struct Hooks {
        std::function<bool()> adBlocking;
        std::function<bool(const std::string& url)> examineURL;
        std::function<bool(const std::string& host)> examineHost;
        std::function<bool(const std::vector<std::string>& addresses)> examineIPs;
        // The host's numeric addresses (none on failure), answered later on
        // the main thread.
        std::function<void(const std::string& host, std::function<void(std::vector<std::string>)> done)> resolve;
        // The screen loads `url` in the main view as its page, with `referer`.
        std::function<void(const std::string& url, const std::string& referer)> loadInMainView;
        // Shows dialog 101 (its answer goes to the navigation).
        std::function<void(Alert alert)> present;
        // The screen drops the hidden pop-up the lists denied: kept, it
        // would hold its view and web process until the next pop-up.
        std::function<void()> dropPopup;
    };

    RedirectGuard(Toast& toast, Hooks hooks, app::product::NavigationSites sites);
    ~RedirectGuard();
    RedirectGuard(const RedirectGuard&) = delete;
    RedirectGuard& operator=(const RedirectGuard&) = delete;

    // `checkRedirect:popup:`.
    void checkRedirect(const Request& request, bool popup);

    // Dialog 101 on top was answered: it goes; whether it was a pop-up's
    // (false when none waited).
    bool takeAnsweredDialog();
    // "Allow" or "Deny" on the dialog on top: its address goes from those
    // waiting (none when none waits).
    std::optional<std::string> takeAnsweredAddress();
    // The addresses waiting for an answer, the last on top.
    const std::vector<std::string>& waitingAddresses() const { return tempUrls_; }
    // Whether each dialog on screen is a pop-up's, the last on top.
    const std::vector<bool>& dialogPopups() const { return redirectDialogPopups_; }
    // The blank pop-up's message is on screen.
    bool isShowingBlankPagePopup() const { return isShowingBlankPagePopup_; }
    // A pop-up waits for its host's addresses or for the answer to its
    // dialog.
    bool popupQuestionOpen() const;
    // A pop-up was asked about since the user last pressed a key or a
    // button on a page: one gesture gets one pop-up question.
    bool popupAskedSinceInput() const { return popupAskedSinceInput_; }
    // The user pressed a key or a button on a page.
    void userInput() { popupAskedSinceInput_ = false; }

    // Dialog 101 for `address`; buttons "Allow", "Deny", for a pop-up
    // "Open as Popup", and without ad blocking "Open Settings" (the cancel
    // button, whose index is the one after the others').
    static Alert dialog(const std::string& address, bool popup, bool adBlocking);
    static int cancelButton(bool popup) { return popup ? 3 : 2; }
    // The first 70 code points and "..." when longer; never cut inside a
    // UTF-8 sequence.
    static std::string shortened(const std::string& address);
    // The redirect-exempt sites' test.
    static bool isExempt(const Request& request, const app::product::NavigationSites& sites);

private:
    void askUser(const Request& request, bool popup, bool adBlocking);

    Toast& toast_;
    Hooks hooks_;
    app::product::NavigationSites sites_;
    // Addresses waiting for the answer of dialog 101 (each answer takes the
    // last).
    std::vector<std::string> tempUrls_;
    // Whether each dialog 101 on screen is a pop-up's; the last is on top
    // (and answered first).
    std::vector<bool> redirectDialogPopups_;
    // Pop-ups whose host is being resolved for the lists.
    int popupsInCheck_ = 0;
    bool popupAskedSinceInput_ = false;
    bool isShowingBlankPagePopup_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::ui
