#pragma once

// The hand-off's view of the running application: the delegate's Wi-Fi
// address and video referer, the stream proxy's addresses and the mobile
// user agent. Main thread only.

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
    std::string proxyAddress(const std::string& origin, bool escapeSlashes) override;
    void setVideoRefererUrl(const std::string& url) override;
    std::string mobileUserAgent() override;

private:
    app::AppDelegate& delegate_;
};

} // namespace orbelle::ui
