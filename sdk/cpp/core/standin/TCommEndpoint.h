// Stand-in: there is no TComm transport; connections are TCP or TLS sockets on the local network.

#pragma once

#include "sdk/cpp/core/EndpointIface.h"

#include <memory>
#include <string>

namespace tidelink::service {

// An endpoint of the cloud channel's own transport. Nothing here makes one;
// the shared object is never read. Copies share it.
class TCommEndpoint : public EndpointIface {
public:
    explicit TCommEndpoint(std::shared_ptr<void> channelObject = nullptr);

    std::string str() const override;
    std::string raw_str() const override;

    std::shared_ptr<void> channelObject;
};

} // namespace tidelink::service
