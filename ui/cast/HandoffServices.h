#pragma once

// The hand-off's view of the running application: the machine's Wi-Fi
// address, the stream proxy's hand-out, the mobile user agent and the
// support mail. Main thread only.

#include "ui/cast/VideoHandoff.h"

#include <functional>
#include <string>
#include <vector>

namespace orbelle::streaming {
class StreamProxy;
}

namespace orbelle::ui {

class HandoffServices final : public VideoHandoff::Services {
public:
    using Report = std::function<void(const app::FoundVideo&, std::function<void(bool)>)>;

    // wifiAddress: "0.0.0.0" when not on Wi-Fi. The proxy outlives the
    // services.
    HandoffServices(streaming::StreamProxy& proxy, std::function<std::string()> wifiAddress,
                    std::function<std::string()> userAgent, Report report);

    std::string wifiAddress() override;
    // Empty while the proxy is not loaded.
    std::string proxyAddress(const std::string& origin, bool escapeSlashes, const std::string& referer,
                             const std::string& userAgent) override;
    // The lease ends the proxy's grant; the proxy outlives every lease.
    app::ServingLease relayPageOrigin(const std::string& page, const std::string& video,
                                      const std::vector<std::string>& tvAddresses) override;
    bool needsGrant(const std::string& address) override;
    std::string mobileUserAgent() override;
    void reportVideo(const app::FoundVideo& video, std::function<void(bool handedOff)> done) override;

private:
    streaming::StreamProxy& proxy_;
    std::function<std::string()> wifiAddress_;
    std::function<std::string()> userAgent_;
    Report report_;
};

} // namespace orbelle::ui
