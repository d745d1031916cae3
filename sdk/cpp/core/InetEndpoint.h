#pragma once

#include "sdk/cpp/core/EndpointIface.h"

#include <cstdint>
#include <string>

namespace tidelink::service {

// A service on the local network: a numeric address and a port.
class InetEndpoint : public EndpointIface {
public:
    // Throws InternalException for an empty address; any port is accepted.
    InetEndpoint(const std::string& address, int32_t port);

    // Both texts carry the address only through hashForLog.
    std::string str() const override;
    // Leaves the port out when it is not positive.
    std::string raw_str() const override;
    bool operator==(const InetEndpoint& other) const { return address == other.address && port == other.port; }

    std::string address;
    int32_t port;
};

} // namespace tidelink::service
