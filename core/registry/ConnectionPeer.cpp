/*
 * Joins a network peer to a local unix-domain service. connectBridge connects from a socket bound
 * to an abstract name built by nameFor, and the accepting side recovers the address with
 * peerAddressOf, which reads the peer's socket name back through addressIn. ownRoute checks a
 * route the peer claims against that address, with canonicalAddress putting both into one
 * spelling.
 */
#include "core/registry/ConnectionPeer.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/stringex.h"

#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

using tidelink::base::toDecimal;

namespace {
constexpr char kLogTag[] = "server";
constexpr char kPrefix[] = "orbelle-peer:";

using apache::thrift::transport::TTransportException;

// Atomic, so bridges opened at once from several threads never share a serial and never try to
// bind the same name.
std::atomic<uint64_t> nextSerial{1};

// An abstract name starts with a NUL byte, and its length comes from the returned size, not from a
// terminator; the name is cut to fit the rest of sun_path.
socklen_t abstractAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

} // namespace

namespace tidelink::service {

std::string ConnectionPeer::nameFor(const std::string& peerAddress, uint64_t serial) {
    return kPrefix + toDecimal(static_cast<int64_t>(::getpid())) + ":" + toDecimal(static_cast<int64_t>(serial)) + "@" +
           peerAddress;
}

std::string ConnectionPeer::addressIn(const std::string& name) {
    if (name.rfind(kPrefix, 0) != 0) {
        return {};
    }
    // Everything after the first '@' is the address; a prefixed name without an '@' yields empty.
    const size_t at = name.find('@');
    return at == std::string::npos ? std::string() : name.substr(at + 1);
}

std::shared_ptr<apache::thrift::transport::TSocket> ConnectionPeer::connectBridge(const std::string& path,
                                                                                  const std::string& peerAddress) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw TTransportException(TTransportException::NOT_OPEN, "socket() failed", errno);
    }
    {
        // A peer without a known address still is no caller of this process.
        sockaddr_un own;
        // "?" keeps the address part non-empty, and as a non-numeric address it never passes
        // ownRoute.
        const socklen_t length = abstractAddress(nameFor(peerAddress.empty() ? "?" : peerAddress, nextSerial++), own);
        // Unnamed, the bridge would pass for a caller in this process.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&own), length) != 0) {
            const int error = errno;
            ::close(fd);
            TPLOGW("bridge socket could not be named after its peer (%d)", error);
            throw TTransportException(TTransportException::NOT_OPEN, "bind() failed", error);
        }
    }
    sockaddr_un service;
    std::memset(&service, 0, sizeof service);
    service.sun_family = AF_UNIX;
    if (path.size() >= sizeof service.sun_path) {
        ::close(fd);
        throw TTransportException(TTransportException::NOT_OPEN, "unix socket path too long");
    }
    std::memcpy(service.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&service), sizeof service) != 0) {
        const int error = errno;
        ::close(fd);
        throw TTransportException(TTransportException::NOT_OPEN, "connect() failed", error);
    }
    // The socket is handed to TSocket only once it is connected; every failure path above closes
    // fd first.
    return std::make_shared<apache::thrift::transport::TSocket>(fd);
}

std::string ConnectionPeer::peerAddressOf(const std::shared_ptr<apache::thrift::transport::TTransport>& accepted) {
    auto socket = std::dynamic_pointer_cast<apache::thrift::transport::TSocket>(accepted);
    if (!socket || socket->getSocketFD() < 0) {
        return {};
    }
    sockaddr_un peer;
    std::memset(&peer, 0, sizeof peer);
    socklen_t length = sizeof peer;
    // Only an abstract name with at least one byte after its NUL counts; unnamed peers and
    // pathname peers give empty.
    if (::getpeername(socket->getSocketFD(), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path) + 1 || peer.sun_path[0] != '\0') {
        return {};
    }
    const size_t nameLength = length - offsetof(sockaddr_un, sun_path) - 1;
    return addressIn(std::string(peer.sun_path + 1, nameLength));
}

bool ConnectionPeer::ownRoute(const std::string& peerAddress, const Route& claimed, Route& out) {
    const std::string peer = canonicalAddress(peerAddress);
    if (peer.empty()) {
        return false;
    }
    // A route that names addresses must name this one among them.
    const std::string claimedV4 = canonicalAddress(claimed.ipv4);
    const std::string claimedV6 = canonicalAddress(claimed.ipv6);
    if ((!claimed.ipv4.empty() || !claimed.ipv6.empty()) && claimedV4 != peer && claimedV6 != peer) {
        return false;
    }
    out = Route();
    if (peer.find(':') == std::string::npos) {
        out.__set_ipv4(peer);
    } else {
        out.__set_ipv6(peerAddress);
    }
    // Ports are copied only when they are set, so an unset port stays unset in the result.
    if (claimed.__isset.unsecurePort) {
        out.__set_unsecurePort(claimed.unsecurePort);
    }
    if (claimed.__isset.securePort) {
        out.__set_securePort(claimed.securePort);
    }
    return true;
}

std::string ConnectionPeer::canonicalAddress(const std::string& address) {
    const std::string bare = address.substr(0, address.find('%'));
    in_addr v4{};
    in6_addr v6{};
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_pton(AF_INET, bare.c_str(), &v4) == 1) {
        ::inet_ntop(AF_INET, &v4, text, sizeof text);
    } else if (::inet_pton(AF_INET6, bare.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            ::inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &v6, text, sizeof text);
        }
    }
    // text is still all zero when neither parse succeeded, so any non-numeric input returns empty.
    return text;
}

} // namespace tidelink::service
