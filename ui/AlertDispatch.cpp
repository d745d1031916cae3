#include "ui/AlertDispatch.h"

#include "ui/AlertPresenter.h"
#include "ui/BrowserController.h"
#include "ui/NetworkWarnings.h"

namespace orbelle::ui {
namespace {

// "Video list": "Cancel" (0), then one button per frame address.
void openChosenFrame(BrowserController& screen, const AlertAnswer& answer) {
    const auto& frames = screen.state().iframeList;
    if (answer.button >= 1 && frames && static_cast<std::size_t>(answer.button - 1) < frames->size())
        screen.openFrame(static_cast<std::size_t>(answer.button - 1));
}

// "Action required", "Low Power Mode": "OK" (0), "Open Settings" (1).
void answerDeviceNotice(BrowserController& screen, const AlertAnswer& answer) {
    screen.state().isShowingDesktopOrLowPowerMode = false;
    if (answer.button == 1)
        screen.openSettings();
}

// "Local network permission": "Settings" (0). The desktop has no
// permission page to open.
void answerPolicyDenied(BrowserController& screen, const AlertAnswer&) {
    screen.state().isShowingNetworkPolicyDeniedPopup = false;
}

void answerNetworkError(BrowserController& screen, const AlertAnswer&) {
    screen.state().isShowingNetworkPolicyNotOkPopup = false;
}

void answerLowDataMode(BrowserController& screen, const AlertAnswer&) {
    screen.state().isShowingNetworkIsConstrainedPopup = false;
}

// "VPN detected": "OK" (0) lets the next check warn again; "Hide this
// warning" (1) has no row, so the flag stays set while the process runs.
void answerVpnDetected(BrowserController& screen, const AlertAnswer&) {
    screen.state().isShowingNetworkIsUsingVPNPopup = false;
}

// The full-screen sheet: "Cast now" (0), "Skip Video-Ad" (1), "Cancel".
void castNowFromSheet(BrowserController& screen, const AlertAnswer&) { screen.castNowFromSheet(); }
void skipAdFromSheet(BrowserController& screen, const AlertAnswer&) { screen.skipAdFromSheet(); }

} // namespace

const std::vector<AlertDispatch::Row>& AlertDispatch::table() {
    static const std::vector<Row> rows = {
        {105, std::nullopt, openChosenFrame},
        {116, std::nullopt, answerDeviceNotice},
        {NetworkWarnings::kPolicyDenied, 0, answerPolicyDenied},
        {NetworkWarnings::kNetworkError, 0, answerNetworkError},
        {NetworkWarnings::kLowDataMode, 0, answerLowDataMode},
        {NetworkWarnings::kVpnDetected, 0, answerVpnDetected},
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
