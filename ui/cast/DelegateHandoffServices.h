#pragma once

// The hand-off's view of the running application: the delegate's Wi-Fi
// address, the stream proxy's hand-out and the mobile user agent. Main
// thread only.

#include "ui/cast/VideoHandoff.h"

namespace orbelle::app {
class AppDelegate;
}

namespace orbelle::ui {

class DelegateHandoffServices final : public VideoHandoff::Services {
public:
    explicit DelegateHandoffServices(app::AppDelegate& delegate);

    std::string wifiAddress() override;
    // Empty while the proxy is not loaded.
    std::string proxyAddress(const std::string& origin, bool escapeSlashes, const std::string& referer,
                             const std::string& userAgent) override;
    std::string mobileUserAgent() override;

private:
    app::AppDelegate& delegate_;
};

} // namespace orbelle::ui
