#pragma once

// The hand-off's view of the running application: the machine's Wi-Fi
// address, the delegate's stream proxy hand-out and the mobile user agent.
// Main thread only.

#include "ui/cast/VideoHandoff.h"

#include <functional>
#include <string>

namespace orbelle::app {
class AppDelegate;
}

namespace orbelle::ui {

class DelegateHandoffServices final : public VideoHandoff::Services {
public:
    // wifiAddress: "0.0.0.0" when not on Wi-Fi.
    DelegateHandoffServices(app::AppDelegate& delegate, std::function<std::string()> wifiAddress);

    std::string wifiAddress() override;
    // Empty while the proxy is not loaded.
    std::string proxyAddress(const std::string& origin, bool escapeSlashes, const std::string& referer,
                             const std::string& userAgent) override;
    std::string mobileUserAgent() override;

private:
    app::AppDelegate& delegate_;
    std::function<std::string()> wifiAddress_;
};

} // namespace orbelle::ui
