/*
 * Owns the stream proxy, created lazily: load makes it once with this slot as its environment,
 * start loads first so it can be called alone, and stop, running and port treat a missing proxy as
 * stopped.
 */
#include "app/shell/StreamProxySlot.h"

#include "app/shell/AppDelegate.h"
#include "app/base/AppLog.h"

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";
} // namespace

StreamProxySlot::StreamProxySlot() = default;

// The proxy's threads end before the environment they call goes.
StreamProxySlot::~StreamProxySlot() { proxy_.reset(); }

void StreamProxySlot::load() {
    if (!proxy_) {
        proxy_ = std::make_unique<streaming::StreamProxy>(*this);
    }
}

void StreamProxySlot::start() {
    load();
    if (proxy_->start()) {
        APPLOGI("proxy started on port %u", static_cast<unsigned>(proxy_->port()));
    } else {
        APPLOGE("proxy could not start");
    }
}

void StreamProxySlot::stop() {
    // Stopping a proxy that is missing or not running does nothing and logs nothing.
    if (proxy_ && proxy_->running()) {
        proxy_->stop();
        APPLOGI("proxy stopped");
    }
}

bool StreamProxySlot::running() const { return proxy_ && proxy_->running(); }

std::uint16_t StreamProxySlot::port() const { return proxy_ ? proxy_->port() : 0; }

std::string StreamProxySlot::lanAddress() {
    const std::string address = AppDelegate::getIPAddress();
    return address.empty() ? "0.0.0.0" : address;
}

} // namespace orbelle::app
