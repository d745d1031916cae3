/*
 * Browses the local network for one service type through an Avahi client on the GLib main loop,
 * and tells a handler how it goes. start builds the poll and the client; once the client reports
 * it is running, the service browser is made and Setup is reported. The first browser event that
 * is not a failure reports Ready, once per start. Errors become PolicyDenied or Failed with
 * Avahi's text. cancel frees browser, client and poll and drops the handler, so nothing more is
 * reported.
 */
#include "app/network/AvahiLocalNetworkBrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-glib/glib-watch.h>

#include <glib.h>

namespace orbelle::app {

AvahiLocalNetworkBrowser::~AvahiLocalNetworkBrowser() {
    cancel();
}

// Only AVAHI_ERR_ACCESS_DENIED maps to PolicyDenied; every other code is Failed.
LocalNetworkBrowser::Event AvahiLocalNetworkBrowser::eventForError(int avahiError) {
    Event event;
    event.kind = avahiError == AVAHI_ERR_ACCESS_DENIED ? Event::Kind::PolicyDenied : Event::Kind::Failed;
    event.errorText = avahi_strerror(avahiError);
    return event;
}

void AvahiLocalNetworkBrowser::start(const std::string& serviceType, Handler handler) {
    // Frees whatever an earlier start made and resets sawResult_, so each start begins fresh.
    cancel();
    serviceType_ = serviceType;
    handler_ = std::move(handler);
    poll_ = avahi_glib_poll_new(nullptr, G_PRIORITY_DEFAULT);
    int error = 0;
    // Without AVAHI_CLIENT_NO_FAIL: a missing daemon is an answer, not a wait.
    AvahiClient* client = avahi_client_new(
        avahi_glib_poll_get(poll_), AvahiClientFlags(0),
        [](AvahiClient* made, AvahiClientState state, void* self) {
            // The userdata is this, passed on as self.
            static_cast<AvahiLocalNetworkBrowser*>(self)->clientChanged(made, state, self);
        },
        this, &error);
    if (!client) {
        report(eventForError(error));
        return;
    }
    client_ = client;
}

void AvahiLocalNetworkBrowser::cancel() {
    // Cleared first so that freeing the Avahi objects below cannot reach the old handler.
    handler_ = nullptr;
    if (browser_) {
        avahi_service_browser_free(browser_);
        browser_ = nullptr;
    }
    if (client_) {
        avahi_client_free(client_);
        client_ = nullptr;
    }
    if (poll_) {
        avahi_glib_poll_free(poll_);
        poll_ = nullptr;
    }
    sawResult_ = false;
}

void AvahiLocalNetworkBrowser::clientChanged(AvahiClient* client, int state, void* self) {
    auto* browser = static_cast<AvahiLocalNetworkBrowser*>(self);
    // States other than running and failure are ignored.
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        browser->makeBrowser(client);
        return;
    case AVAHI_CLIENT_FAILURE:
        browser->report(eventForError(avahi_client_errno(client)));
        return;
    default:
        return;
    }
}

void AvahiLocalNetworkBrowser::makeBrowser(AvahiClient* client) {
    // At most one browser per start, even if the running state is reported again.
    if (browser_) {
        return;
    }
    // Called from inside avahi_client_new too, before client_ is set.
    browser_ = avahi_service_browser_new(
        client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, serviceType_.c_str(), nullptr, AvahiLookupFlags(0),
        [](AvahiServiceBrowser* made, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char*,
           const char*, const char*, AvahiLookupResultFlags, void* self) {
            static_cast<AvahiLocalNetworkBrowser*>(self)->browserChanged(made, event, self);
        },
        this);
    if (!browser_) {
        report(eventForError(avahi_client_errno(client)));
        return;
    }
    report({Event::Kind::Setup, {}});
}

void AvahiLocalNetworkBrowser::browserChanged(AvahiServiceBrowser* made, int event, void* self) {
    auto* browser = static_cast<AvahiLocalNetworkBrowser*>(self);
    if (event == AVAHI_BROWSER_FAILURE) {
        browser->report(eventForError(avahi_client_errno(avahi_service_browser_get_client(made))));
        return;
    }
    // Any later event, including new or removed services, is ignored; only the first reports
    // Ready.
    if (browser->sawResult_) {
        return;
    }
    browser->sawResult_ = true;
    browser->report({Event::Kind::Ready, {}});
}

void AvahiLocalNetworkBrowser::report(const Event& event) {
    if (handler_) {
        // Called through a copy, so a handler that calls cancel or start, which reassign handler_,
        // does not destroy the function while it runs.
        Handler handler = handler_;
        handler(event);
    }
}

} // namespace orbelle::app
