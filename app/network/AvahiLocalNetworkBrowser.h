#pragma once

// The local-network browse over the system's Avahi daemon, with its own
// client on the GLib main loop (the stack's DNS-SD helper keeps its own
// thread and client). An access denial on the bus is the policy refusal;
// everything else that goes wrong is a failure.

#include "app/network/LocalNetworkBrowser.h"

struct AvahiClient;
struct AvahiGLibPoll;
struct AvahiServiceBrowser;

namespace orbelle::app {

class AvahiLocalNetworkBrowser final : public LocalNetworkBrowser {
public:
    AvahiLocalNetworkBrowser() = default;
    ~AvahiLocalNetworkBrowser() override;
    AvahiLocalNetworkBrowser(const AvahiLocalNetworkBrowser&) = delete;
    AvahiLocalNetworkBrowser& operator=(const AvahiLocalNetworkBrowser&) = delete;

    void start(const std::string& serviceType, Handler handler) override;
    void cancel() override;

    // The event an Avahi error code stands for.
    static Event eventForError(int avahiError);

private:
    static void clientChanged(AvahiClient* client, int state, void* self);
    static void browserChanged(AvahiServiceBrowser* browser, int event, void* self);
    void report(const Event& event);
    void makeBrowser(AvahiClient* client);

    std::string serviceType_;
    Handler handler_;
    AvahiGLibPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    bool sawResult_ = false;
};

} // namespace orbelle::app
