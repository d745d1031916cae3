/*
 * Parses a peer's direct-connection answer with a regular expression and writes its port into the
 * route as either the secure or the plain port.
 */
#include "sdk/cpp/core/DirectConnectionInfo.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/HandshakeHeaderNames.h"

#include <regex>

using tidelink::base::Exception;
using tidelink::base::parseInt;

namespace tidelink::service {

void setRouteFromDirectConnectionInfo(Route& route, const std::string& info) {
    // Compiled once and never freed, so later calls never rebuild it and process exit never
    // destroys it.
    static const std::regex* pattern = new std::regex(HandshakeHeaderNames::appConnInfoPattern);
    std::smatch match;
    if (!std::regex_search(info, match, *pattern)) {
        throw Exception("Failed to parse direct connection info: " + info);
    }
    const int32_t port = parseInt(match[3].str());
    // Any fourth group other than "securePort" sets the plain port.
    if (match[4].str() == "securePort") {
        route.securePort = port;
        route.unsecurePort = -1;
    } else {
        route.unsecurePort = port;
        route.securePort = -1;
    }
}

} // namespace tidelink::service
