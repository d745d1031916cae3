/*
 * Implements the hand-off services on top of the application delegate. The Wi-Fi address comes
 * from the injected function, proxy addresses from the delegate's stream proxy, the user agent
 * from app::UserAgent, and video reports go to an optional report callback.
 */
#include "ui/cast/DelegateHandoffServices.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/UserAgent.h"
#include "streaming/StreamProxy.h"

namespace orbelle::ui {

DelegateHandoffServices::DelegateHandoffServices(app::AppDelegate& delegate, std::function<std::string()> wifiAddress,
                                                 Report report)
    : delegate_(delegate), wifiAddress_(std::move(wifiAddress)), report_(std::move(report)) {}

std::string DelegateHandoffServices::wifiAddress() { return wifiAddress_(); }

std::string DelegateHandoffServices::proxyAddress(const std::string& origin, bool escapeSlashes,
                                                  const std::string& referer, const std::string& userAgent) {
    // escapeSlashes picks the proxy's slash encoding; the referer and user agent travel as the
    // relay context.
    return delegate_.proxy().handOut(origin, streaming::RelayContext{referer, userAgent},
                                     escapeSlashes ? streaming::SlashEncoding::Escaped
                                                   : streaming::SlashEncoding::Kept);
}

std::string DelegateHandoffServices::mobileUserAgent() { return app::UserAgent::current(); }

void DelegateHandoffServices::reportVideo(const app::FoundVideo& video, std::function<void(bool handedOff)> done) {
    // With no report callback, done still runs with false, so the caller always gets an answer.
    if (!report_) {
        done(false);
        return;
    }
    report_(video, std::move(done));
}

} // namespace orbelle::ui
