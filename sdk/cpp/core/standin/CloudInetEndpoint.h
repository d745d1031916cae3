// Stand-in: there is no cloud channel; peers are reached on the local network through InetEndpoint.

#pragma once

#include "sdk/cpp/core/EndpointIface.h"

#include <string>

namespace tidelink::service {

// An endpoint of the cloud channel, which this system does not offer; kept so
// that every endpoint operation handles the kind.
class CloudInetEndpoint : public EndpointIface {
public:
    CloudInetEndpoint(const std::string& rawText, const std::string& ssid, const std::string& mac,
                      const std::string& ipv4, const std::string& securePort, const std::string& unsecurePort);

    std::string str() const override;
    std::string raw_str() const override;
    // Only the endpoint's own text identifies it.
    bool operator==(const CloudInetEndpoint& other) const { return rawText == other.rawText; }

    std::string rawText;
    std::string ssid;
    std::string mac;
    std::string ipv4;
    std::string securePort;
    std::string unsecurePort;
};

} // namespace tidelink::service
