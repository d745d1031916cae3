#pragma once

#include <functional>
#include <memory>
#include <string>

namespace orbelle::app {

// One DNS-SD browse of the local network, as the local-network probe sees
// it. Main thread only; the handler runs on the main loop, possibly from
// inside start().
class LocalNetworkBrowser {
public:
    struct Event {
        enum class Kind {
            Setup,         // the browser exists
            Ready,         // its first result (or end of the cache)
            Failed,        // no daemon, any other client error, a browser failure
            PolicyDenied,  // the bus or the sandbox refused us
        };
        Kind kind = Kind::Failed;
        // The system's words for the error (Failed, PolicyDenied).
        std::string errorText;
    };
    using Handler = std::function<void(const Event&)>;

    virtual ~LocalNetworkBrowser() = default;
    // Browses for the service type in the default domain.
    virtual void start(const std::string& serviceType, Handler handler) = 0;
    // Detaches the handler, then frees the browser and its client. No event
    // follows.
    virtual void cancel() = 0;
};

using LocalNetworkBrowserFactory = std::function<std::unique_ptr<LocalNetworkBrowser>()>;

} // namespace orbelle::app
