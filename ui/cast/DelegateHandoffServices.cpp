#include "ui/cast/DelegateHandoffServices.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/UserAgent.h"
#include "streaming/StreamProxy.h"

namespace orbelle::ui {

DelegateHandoffServices::DelegateHandoffServices(app::AppDelegate& delegate, std::function<std::string()> wifiAddress)
    : delegate_(delegate), wifiAddress_(std::move(wifiAddress)) {}

std::string DelegateHandoffServices::wifiAddress() { return wifiAddress_(); }

std::string DelegateHandoffServices::proxyAddress(const std::string& origin, bool escapeSlashes,
                                                  const std::string& referer, const std::string& userAgent) {
    return delegate_.proxy().handOut(origin, streaming::RelayContext{referer, userAgent},
                                     escapeSlashes ? streaming::SlashEncoding::Escaped
                                                   : streaming::SlashEncoding::Kept);
}

std::string DelegateHandoffServices::mobileUserAgent() { return app::UserAgent::current(); }

} // namespace orbelle::ui
