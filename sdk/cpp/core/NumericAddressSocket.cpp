/*
 * Resolves the host and port with numeric-only lookup flags and passes the result to the library's
 * connect. When that path cannot be used, it falls back to TSocket::open.
 */
#include "sdk/cpp/core/NumericAddressSocket.h"

#include <thrift/transport/TTransportException.h>

#include <netdb.h>
#include <sys/socket.h>

#include <memory>
#include <string>

namespace tidelink::service {

void NumericAddressSocket::open() {
    if (isOpen()) {
        return;
    }
    // An empty host or a port outside 0 to 65535 is left to the base open.
    if (host_.empty() || port_ < 0 || port_ > 0xFFFF) {
        TSocket::open();
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(port_);
    // A host name does not parse as a number here, so it reaches the base open and is looked up
    // there.
    if (::getaddrinfo(host_.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        TSocket::open();
        return;
    }
    // The address list is freed on every way out, including the rethrow below.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
    try {
        openConnection(found);
    } catch (const apache::thrift::transport::TTransportException&) {
        // The socket is closed before the error goes on, so a failed connect leaves it closed.
        close();
        throw;
    }
}

} // namespace tidelink::service
