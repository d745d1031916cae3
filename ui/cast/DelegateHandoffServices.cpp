#include "ui/cast/DelegateHandoffServices.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/StreamProxySlot.h"
#include "app/shell/UserAgent.h"
#include "streaming/StreamProxy.h"

namespace orbelle::ui {

DelegateHandoffServices::DelegateHandoffServices(app::AppDelegate& delegate) : delegate_(delegate) {}

std::string DelegateHandoffServices::wifiAddress() { return app::AppDelegate::getIPAddress(true); }

std::string DelegateHandoffServices::proxyAddress(const std::string& origin, bool escapeSlashes,
                                                  const std::string& referer, const std::string& userAgent) {
    auto* slot = dynamic_cast<app::StreamProxySlot*>(&delegate_.proxy());
    if (!slot || !slot->proxy())
        return {};
    return slot->proxy()->handOut(origin, streaming::RelayContext{referer, userAgent},
                                  escapeSlashes ? streaming::SlashEncoding::Escaped : streaming::SlashEncoding::Kept);
}

std::string DelegateHandoffServices::mobileUserAgent() { return app::UserAgent::current(); }

} // namespace orbelle::ui
