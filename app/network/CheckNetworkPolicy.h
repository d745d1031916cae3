#pragma once

// The local-network probe: browses for the TV's service type for one
// second to learn whether the system lets the application use the local
// network, and answers the path questions from the network conditions.
// Main thread only.

#include "app/network/LocalNetworkBrowser.h"
#include "sdk/cpp/base/MainQueue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orbelle::app {

class NetworkConditions;
class NotificationCenter;

class CheckNetworkPolicy {
public:
    struct Limits {
        // How long a probe browses before it answers OK.
        std::chrono::milliseconds probeTime{1000};
    };
    static constexpr char kServiceType[] = "_zove-dozez._tcp";

    struct Parts {
        tidelink::base::MainQueue* mainQueue = nullptr;
        NotificationCenter* notifications = nullptr;
        // None: both path questions answer false.
        const NetworkConditions* conditions = nullptr;
        // None: the Avahi browser on the GLib main loop.
        LocalNetworkBrowserFactory browsers;
        // One diagnostic line, without its newline; none: standard error.
        std::function<void(const std::string&)> console;
        Limits limits;
    };

    explicit CheckNetworkPolicy(Parts parts);
    ~CheckNetworkPolicy();
    CheckNetworkPolicy(const CheckNetworkPolicy&) = delete;
    CheckNetworkPolicy& operator=(const CheckNetworkPolicy&) = delete;

    // Starts a probe unless one runs; a first run never posts OK.
    void checkWithFirstRun(bool firstRun);
    // Low Data Mode (a metered network).
    bool isConstrained() const;
    bool isUsingVPN() const;
    bool isChecking() const { return checking_; }

private:
    void onBrowserEvent(std::uint64_t probe, const LocalNetworkBrowser::Event& event);
    void denied(std::uint64_t probe);
    void stop();
    void line(const std::string& text) const;

    Parts parts_;
    std::unique_ptr<LocalNetworkBrowser> browser_;
    tidelink::base::MainQueue::TimerId timer_ = tidelink::base::MainQueue::kNoTimer;
    bool checking_ = false;
    // Tells a late denial of an earlier probe from one of the running probe.
    std::uint64_t probe_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::app
