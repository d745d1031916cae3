/*
 * Chooses the address and port a route is reached at. The route's own address fields come first. A
 * well-formed endpoint uri is the fallback, and an empty endpoint is the last resort.
 */
#include "sdk/cpp/core/RouteEndpoint.h"

#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/stringex.h"

#include <regex>

using tidelink::base::parseInt;
using tidelink::base::startswith;

namespace {
constexpr char kLogTag[] = "endpoint-util";

const std::regex& endpointUriPattern() {
    static const std::regex* pattern = new std::regex(
        R"(uri:urn:inet-endpoint:ssid:\S+:mac:\S+:ipv4:((?:[0-9]{1,3}\.){3}[0-9]{1,3}):unsec:(\d+):sec:(\d+))");
    return *pattern;
}

// InetEndpoint refuses an empty address, so the "nothing found" endpoint is
// made with a placeholder that is then cleared.
tidelink::service::Endpoint emptyInetEndpoint() {
    tidelink::service::InetEndpoint inet("-", 0);
    inet.address.clear();
    return inet;
}

} // namespace

namespace tidelink::service {

Endpoint to_endpoint(const Route& route, bool secure) {
    const bool preferIpv6 =
        tidelink::base::Configuration::getInstance().getOrDefault("prefer-ipv6", "no") == "yes";
    // This port serves only the address branches; the uri branch reads its port from the uri.
    const int32_t port = secure ? route.securePort : route.unsecurePort;
    const bool hasIpv4 = route.__isset.ipv4 && !route.ipv4.empty();
    const bool hasIpv6 =
        route.__isset.ipv6 && !route.ipv6.empty() && route.ipv6 != "0.0.0.0" && route.ipv6 != "::1";

    // With both addresses set, "prefer-ipv6" = "yes" picks IPv6 and any other value picks IPv4; a
    // lone IPv6 address is used either way.
    if (preferIpv6 && hasIpv6) {
        return InetEndpoint(route.ipv6, port);
    }
    if (hasIpv4) {
        return InetEndpoint(route.ipv4, port);
    }
    if (hasIpv6) {
        return InetEndpoint(route.ipv6, port);
    }

    if (route.__isset.uri) {
        // A tcomm uri only warns and then still ends at the incomplete-route warning below.
        if (startswith(route.uri, "urn:tcomm-endpoint")) {
            TPLOGW("TComm not supported on this platform");
        } else if (startswith(route.uri, "uri:urn:inet-endpoint")) {
            std::smatch match;
            if (std::regex_match(route.uri, match, endpointUriPattern())) {
                return InetEndpoint(match[1].str(), parseInt(secure ? match[3].str() : match[2].str()));
            }
        }
    }
    TPLOGW("Incomplete route: to_endpoint was not able to create an endpoint");
    return emptyInetEndpoint();
}

} // namespace tidelink::service
