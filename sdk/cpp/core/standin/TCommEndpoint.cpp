// Stand-in: there is no TComm transport; connections are TCP or TLS sockets on the local network.

#include "sdk/cpp/core/standin/TCommEndpoint.h"

#include <utility>

namespace tidelink::service {

TCommEndpoint::TCommEndpoint(std::shared_ptr<void> object) : channelObject(std::move(object)) {}

std::string TCommEndpoint::str() const {
    return "unknown";
}

std::string TCommEndpoint::raw_str() const {
    return str();
}

} // namespace tidelink::service
