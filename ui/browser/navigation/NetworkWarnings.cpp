/*
 * Shows the local-network warnings on the main thread in answer to two notifications that start
 * subscribes to. A policy-OK notification reads the Wi-Fi address and, when there is one, runs the
 * probe hook. The probe's answer picks either the network-error warning or the Low Data and VPN
 * warnings. A policy-denied notification shows the permission warning while the browser is on top.
 * Each warning's flag is set before it shows and cleared by answered when its first button comes
 * back, so the same warning is never stacked twice. A shared alive flag, cleared in the
 * destructor, stops late probe answers from reaching a destroyed object.
 */
#include "ui/browser/navigation/NetworkWarnings.h"

#include "app/network/LanAddress.h"
#include "ui/base/AlertPresenter.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppLog.h"
#include "app/base/Localization.h"

namespace orbelle::ui {
namespace {

constexpr char kLogTag[] = "browser";

// The tablet form of the texts that name the device (the window is
// arranged as the tablet's).
constexpr char kNetworkErrorText[] = "An error occurred while connecting to your local network.\n\nPlease restart "
                                     "your iPad\nand start Orbelle again.\n\nThank you!";
constexpr char kLowDataText[] =
    "For the best experience, please disable the Low Data Mode.\n\n1. Go to Settings and tap Wi-Fi.\n\n2. Tap the "
    "Info button next to the Wi-Fi network that you're connected to.\n\n3. Turn off Low Data Mode.\n\nThank you!";
constexpr char kVpnText[] = "VPNs are not supported by this app. The connection and tv casting might not work "
                            "properly.\n\nPlease check that all VPNs are disabled in the Settings and in third-party "
                            "VPN apps.\n\nThank you!";
constexpr char kPolicyDeniedText[] =
    "Please open the Settings and grant permission to access your local network.\n\nThis permission is needed to "
    "discover and connect to your Razu TV on your local network (Wi-Fi).\n\nThank you!";

} // namespace

NetworkWarnings::NetworkWarnings(AlertPresenter& alerts, app::NotificationCenter& notifications, Hooks hooks)
    : alerts_(alerts), notifications_(notifications), hooks_(std::move(hooks)) {}

// Callbacks holding a weak copy check both that it still locks and that it still reads true, so
// clearing it here cuts them off.
NetworkWarnings::~NetworkWarnings() { *alive_ = false; }

void NetworkWarnings::start() {
    TIDELINK_MAIN_THREAD_ONLY();
    // The lambdas capture this; each subscription handle is kept in subscriptions_ for the
    // object's lifetime.
    subscriptions_.push_back(notifications_.subscribe(app::notification::kNetworkPolicyOK,
                                                      [this](const std::any&) { networkPolicyOK(); }));
    subscriptions_.push_back(notifications_.subscribe(app::notification::kNetworkPolicyDenied,
                                                      [this](const std::any&) { networkPolicyDenied(); }));
}

void NetworkWarnings::networkPolicyOK() {
    TIDELINK_MAIN_THREAD_ONLY();
    const std::string own = hooks_.wifiAddress();
    // With no Wi-Fi address nothing is probed, so none of the three probe warnings can show from
    // this notification.
    if (own == app::LanAddress::kNone)
        return;
    std::weak_ptr<bool> alive = alive_;
    // The completion may come after destruction; the weak copy must lock and still read true
    // before probeAnswered runs.
    hooks_.probe(own, [this, alive](bool notConnected) {
        if (auto living = alive.lock(); living && *living)
            probeAnswered(notConnected);
    });
}

void NetworkWarnings::probeAnswered(bool notConnected) {
    // An unreachable network shows only the network-error warning and skips the Low Data and VPN
    // checks.
    if (notConnected) {
        if (!isShowingNetworkPolicyNotOkPopup_) {
            isShowingNetworkPolicyNotOkPopup_ = true;
            present(kNetworkError, app::tr("Network Error"), app::tr(kNetworkErrorText), {app::tr("OK")});
        }
        return;
    }
    // Low Data and VPN are checked independently, so one answer can show both warnings.
    if (hooks_.isConstrained() && !isShowingNetworkIsConstrainedPopup_) {
        isShowingNetworkIsConstrainedPopup_ = true;
        present(kLowDataMode, app::tr("Low Data Mode"), app::tr(kLowDataText), {app::tr("OK")});
    }
    if (hooks_.isUsingVPN() && !isShowingNetworkIsUsingVPNPopup_) {
        isShowingNetworkIsUsingVPNPopup_ = true;
        // The VPN warning's second button does not clear the flag (only button 0 does), so picking
        // it keeps this warning from showing again.
        present(kVpnDetected, app::tr("VPN detected"), app::tr(kVpnText),
                {app::tr("OK"), app::tr("Hide this warning")});
    }
}

void NetworkWarnings::networkPolicyDenied() {
    TIDELINK_MAIN_THREAD_ONLY();
    // When the browser is not on top the denial is dropped without setting the flag, so a later
    // denial notification can still show it.
    if (!hooks_.browserOnTop() || isShowingNetworkPolicyDeniedPopup_)
        return;
    isShowingNetworkPolicyDeniedPopup_ = true;
    present(kPolicyDenied, app::tr("Local network permission"), app::tr(kPolicyDeniedText), {app::tr("Settings")});
}

void NetworkWarnings::present(int tag, const std::string& title, const std::string& message,
                              std::vector<std::string> buttons) {
    // The answer callback is built per tag, so each alert clears only its own warning's flag.
    alerts_.present({tag, title, message, std::move(buttons), std::nullopt}, answer(tag));
}

std::function<void(const AlertAnswer&)> NetworkWarnings::answer(int tag) {
    // "OK" (and the permission's "Settings": the desktop has no permission
    // page to open) lets the next check warn again; "VPN detected"'s "Hide
    // this warning" keeps its flag set while the process runs.
    return answerWhileAlive(alive_, [this, tag](const AlertAnswer& given) {
        // Only the first button (index 0) clears the flag; any other index leaves the warning
        // marked as showing.
        if (given.button == 0)
            answered(tag);
    });
}

void NetworkWarnings::answered(int tag) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Unknown tags fall through the switch and change nothing.
    switch (tag) {
    case kPolicyDenied:
        isShowingNetworkPolicyDeniedPopup_ = false;
        break;
    case kNetworkError:
        isShowingNetworkPolicyNotOkPopup_ = false;
        break;
    case kLowDataMode:
        isShowingNetworkIsConstrainedPopup_ = false;
        break;
    case kVpnDetected:
        isShowingNetworkIsUsingVPNPopup_ = false;
        break;
    }
}

bool NetworkWarnings::isShowing(int tag) const {
    switch (tag) {
    case kPolicyDenied:
        return isShowingNetworkPolicyDeniedPopup_;
    case kNetworkError:
        return isShowingNetworkPolicyNotOkPopup_;
    case kLowDataMode:
        return isShowingNetworkIsConstrainedPopup_;
    case kVpnDetected:
        return isShowingNetworkIsUsingVPNPopup_;
    }
    // Any tag other than the four warnings reads as not showing.
    return false;
}

} // namespace orbelle::ui
