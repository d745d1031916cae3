#include "ui/browser/AlertDispatch.h"

#include "ui/base/AlertPresenter.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/NetworkWarnings.h"
#include "ui/browser/BrowserNavigation.h"
#include "ui/browser/RedirectGuard.h"

namespace orbelle::ui {
namespace {

// "Video list": "Cancel" (0), then one button per frame address (openFrame
// ignores an index past the list).
void openChosenFrame(BrowserController& screen, const AlertAnswer& answer) {
    if (answer.button >= 1)
        screen.openFrame(static_cast<std::size_t>(answer.button - 1));
}

// "Action required", "Low Power Mode": "OK" (0), "Open Settings" (1).
void answerDeviceNotice(BrowserController& screen, const AlertAnswer& answer) {
    screen.state().isShowingDesktopOrLowPowerMode = false;
    if (answer.button == 1)
        screen.openSettings();
}

// The network warnings' "OK" (and the permission's "Settings": the desktop
// has no permission page to open) lets the next check warn again. "VPN
// detected"'s "Hide this warning" (1) has no row, so its flag stays set
// while the process runs.
void answerNetworkWarning(BrowserController& screen, const AlertAnswer& answer) {
    if (NetworkWarnings* warnings = screen.networkWarnings(); warnings && answer.tag)
        warnings->answered(*answer.tag);
}

// The full-screen sheet: "Cast now" (0), "Skip Video-Ad" (1), "Cancel".
void castNowFromSheet(BrowserController& screen, const AlertAnswer&) { screen.castNowFromSheet(); }
void skipAdFromSheet(BrowserController& screen, const AlertAnswer&) { screen.skipAdFromSheet(); }

// "Redirect detected", "Popup detected": "Allow" (0), "Deny" (1), for a
// pop-up "Open as Popup" (2); "Open Settings" at the cancel index, the one
// after these.
// The dialogs are the navigation's guard's: without one, nothing waits.
void answerRedirect(BrowserController& screen, const AlertAnswer& answer) {
    BrowserNavigation* navigation = screen.navigation();
    if (!navigation)
        return;
    RedirectGuard& guard = navigation->guard();
    const bool popup = guard.takeAnsweredDialog();
    const int cancel = RedirectGuard::cancelButton(popup);
    if (answer.button == 0 || answer.button == 1) {
        if (std::optional<std::string> address = guard.takeAnsweredAddress(); address && answer.button == 0)
            screen.loadInMainView(*address, screen.addressText());
        // An unseen pop-up would go on playing until the next one.
        if (popup)
            screen.dropHiddenPopup();
    } else if (answer.button == cancel - 1 && answer.button > 1) {
        screen.raisePopup();
    } else if (answer.button == cancel) {
        screen.openSettings();
    }
}

// "Netflix": "Cancel" (0), "Open Netflix" or "Download Netflix" (1).
void answerStreamingNotice(BrowserController& screen, const AlertAnswer& answer) {
    if (BrowserNavigation* navigation = screen.navigation())
        navigation->answerStreamingNotice(answer.button);
}

} // namespace

const std::vector<AlertDispatch::Row>& AlertDispatch::table() {
    static const std::vector<Row> rows = {
        {101, std::nullopt, answerRedirect},
        {105, std::nullopt, openChosenFrame},
        {112, std::nullopt, answerStreamingNotice},
        {116, std::nullopt, answerDeviceNotice},
        {NetworkWarnings::kPolicyDenied, 0, answerNetworkWarning},
        {NetworkWarnings::kNetworkError, 0, answerNetworkWarning},
        {NetworkWarnings::kLowDataMode, 0, answerNetworkWarning},
        {NetworkWarnings::kVpnDetected, 0, answerNetworkWarning},
        {BrowserController::kFullScreenSheet, 0, castNowFromSheet},
        {BrowserController::kFullScreenSheet, 1, skipAdFromSheet},
    };
    return rows;
}

bool AlertDispatch::dispatch(BrowserController& screen, const AlertAnswer& answer) {
    if (!answer.tag)
        return false;
    for (const Row& row : table()) {
        if (row.tag == *answer.tag && (!row.button || *row.button == answer.button)) {
            row.run(screen, answer);
            return true;
        }
    }
    return false;
}

} // namespace orbelle::ui
