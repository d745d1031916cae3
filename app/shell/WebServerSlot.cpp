/*
 * Holds the local web server lazily. load creates it once over the documents and temporary
 * folders, and start loads first, so start always has a server. stop, running and port treat a
 * server never loaded as stopped on port 0.
 */
#include "app/shell/WebServerSlot.h"

#include "app/base/AppLog.h"
#include "app/base/AppPaths.h"

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";
} // namespace

WebServerSlot::WebServerSlot(const AppPaths& paths) : folders_{paths.documents(), paths.tmp()} {}

WebServerSlot::~WebServerSlot() = default;

void WebServerSlot::load() {
    // A repeated load keeps the existing server.
    if (!server_) {
        server_ = std::make_unique<streaming::LocalWebServer>(folders_);
    }
}

void WebServerSlot::start() {
    load();
    if (server_->start()) {
        APPLOGI("webserver started on port %u", static_cast<unsigned>(server_->port()));
    } else {
        APPLOGE("webserver could not start");
    }
}

void WebServerSlot::stop() {
    if (server_ && server_->running()) {
        server_->stop();
        APPLOGI("webserver stopped");
    }
}

bool WebServerSlot::running() const { return server_ && server_->running(); }

std::uint16_t WebServerSlot::port() const { return server_ ? server_->port() : 0; }

} // namespace orbelle::app
