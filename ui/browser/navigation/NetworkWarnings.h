#pragma once

// The browser screen's warnings about the local network: the probe found
// it usable ("networkPolicyOK"), then the neighbour probe tells a network
// that cannot be reached from one that merely has no neighbour, and the
// Low Data and VPN answers follow; or the probe was refused it
// ("networkPolicyDenied"). Each warning is shown at most once at a time:
// its flag is set when it shows and cleared when its answer comes back.
// Main thread only.

#include "app/base/NotificationCenter.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orbelle::ui {

class AlertPresenter;
struct AlertAnswer;

class NetworkWarnings {
public:
    static constexpr int kPolicyDenied = 118;
    static constexpr int kNetworkError = 122;
    static constexpr int kLowDataMode = 123;
    static constexpr int kVpnDetected = 124;

    struct Hooks {
        // The Wi-Fi address; "0.0.0.0" when there is none.
        std::function<std::string()> wifiAddress;
        // Sends the neighbour request for that own address; the completion
        // (true: the network cannot be reached) runs later on the main
        // queue, or never when no request was sent.
        std::function<void(const std::string& ownAddress, std::function<void(bool notConnected)> completion)> probe;
        std::function<bool()> isConstrained;
        std::function<bool()> isUsingVPN;
        // The browser is the side menu's top screen.
        std::function<bool()> browserOnTop;
    };

    NetworkWarnings(AlertPresenter& alerts, app::NotificationCenter& notifications, Hooks hooks);
    ~NetworkWarnings();
    NetworkWarnings(const NetworkWarnings&) = delete;
    NetworkWarnings& operator=(const NetworkWarnings&) = delete;

    // Observes the two notifications.
    void start();

    void networkPolicyOK();
    void networkPolicyDenied();

    // The warning of `tag` was answered: the next check may show it again.
    void answered(int tag);
    // The warning of `tag` is on screen (or hidden for the process).
    bool isShowing(int tag) const;

private:
    void probeAnswered(bool notConnected);
    // The answer of the warning of `tag`, while the warnings live.
    std::function<void(const AlertAnswer&)> answer(int tag);

    void present(int tag, const std::string& title, const std::string& message, std::vector<std::string> buttons);

    AlertPresenter& alerts_;
    app::NotificationCenter& notifications_;
    Hooks hooks_;
    std::vector<app::NotificationCenter::Subscription> subscriptions_;
    bool isShowingNetworkPolicyDeniedPopup_ = false;
    bool isShowingNetworkPolicyNotOkPopup_ = false;
    bool isShowingNetworkIsConstrainedPopup_ = false;
    bool isShowingNetworkIsUsingVPNPopup_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::ui
