/*
 * Checks a unix-domain socket path and prints it: str() adds the scheme prefix in front, and
 * raw_str() is the bare path.
 */
#include "sdk/cpp/core/LocalEndpoint.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/core/EndpointSchemes.h"

using tidelink::base::InternalException;

namespace tidelink::service {

LocalEndpoint::LocalEndpoint(const std::string& socketPath) : path(socketPath) {
    // The length is counted in bytes, so a path of 1024 bytes passes and one of 1025 throws.
    if (path.empty() || path.size() > kMaxPathLength) {
        throw InternalException("Invalid argument for LocalEndpoint");
    }
}

std::string LocalEndpoint::str() const {
    return std::string(localEndpointScheme) + "://" + path;
}

std::string LocalEndpoint::raw_str() const {
    return path;
}

} // namespace tidelink::service
