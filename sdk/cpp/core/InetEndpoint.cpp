/*
 * Builds a network endpoint and accepts any address that is not empty. Both printed forms pass the
 * address through hashForLog, so log lines never hold the raw address.
 */
#include "sdk/cpp/core/InetEndpoint.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/EndpointSchemes.h"

using tidelink::base::InternalException;
using tidelink::base::hashForLog;

namespace tidelink::service {

InetEndpoint::InetEndpoint(const std::string& hostAddress, int32_t hostPort) : address(hostAddress), port(hostPort) {
    if (address.empty()) {
        throw InternalException("Invalid argument for InetEndpoint");
    }
}

std::string InetEndpoint::str() const {
    std::string text = inetEndpointScheme;
    text += "://";
    text += hashForLog(address);
    text += ':';
    text += base::toString(port);
    return text;
}

// A port of 0 or below is left out, so with port 0 the text is the hashed address alone, while
// str() always adds the port.
std::string InetEndpoint::raw_str() const {
    std::string text = hashForLog(address);
    if (port > 0) {
        text += ':';
        text += base::toString(port);
    }
    return text;
}

} // namespace tidelink::service
