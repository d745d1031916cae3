/*
 * Adapts a StreamProxy and injected functions to the hand-off's services interface; each method
 * forwards to the proxy or to a function given at construction.
 */
#include "ui/cast/HandoffServices.h"

#include "streaming/StreamProxy.h"

namespace orbelle::ui {

HandoffServices::HandoffServices(streaming::StreamProxy& proxy, std::function<std::string()> wifiAddress,
                                 std::function<std::string()> userAgent, Report report)
    : proxy_(proxy), wifiAddress_(std::move(wifiAddress)), userAgent_(std::move(userAgent)),
      report_(std::move(report)) {}

std::string HandoffServices::wifiAddress() { return wifiAddress_(); }

std::string HandoffServices::proxyAddress(const std::string& origin, bool escapeSlashes, const std::string& referer,
                                          const std::string& userAgent) {
    return proxy_.handOut(origin, streaming::RelayContext{referer, userAgent},
                          escapeSlashes ? streaming::SlashEncoding::Escaped : streaming::SlashEncoding::Kept);
}

app::ServingLease HandoffServices::relayPageOrigin(const std::string& page, const std::string& video,
                                                   const std::vector<std::string>& tvAddresses) {
    const auto grant = proxy_.grantPageOrigin(page, video, tvAddresses);
    // A grant of 0 means the proxy granted nothing, and an empty lease is returned.
    if (grant == 0)
        return {};
    // The lease holds the proxy by reference and the grant number, and its action ends that one
    // grant. This depends on the proxy outliving the lease.
    return app::ServingLease([&proxy = proxy_, grant] { proxy.endGrant(grant); });
}

bool HandoffServices::needsGrant(const std::string& address) { return proxy_.needsGrant(address); }

std::string HandoffServices::mobileUserAgent() { return userAgent_(); }

void HandoffServices::reportVideo(const app::FoundVideo& video, std::function<void(bool handedOff)> done) {
    // With no report callback, done still runs with false, so the caller is never left waiting.
    if (!report_) {
        done(false);
        return;
    }
    report_(video, std::move(done));
}

} // namespace orbelle::ui
