/*
 * Records, for each unix-domain connection an external server opens to an in-process service,
 * which network peer it acts for, and answers that peer to the accepting side. connect() binds the
 * new socket to a kernel-chosen abstract name and stores that name with the peer and a weak
 * reference to the transport before connecting; it removes the entry if the connect fails.
 * peerOf() reads the accepted socket's peer name and looks it up. Entries whose transport is gone
 * are pruned on each connect and ignored by peerOf(); one mutex guards the map.
 */
#include "core/BridgedPeerDirectory.h"

#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tidelink::service {

namespace {

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

// Adds errno's text to the message; callers pass the errno read right after the failing call.
[[noreturn]] void fail(const char* what, int error) {
    throw TTransportException(TTransportException::NOT_OPEN, std::string(what) + ": " + std::strerror(error));
}

// The socket's own name (local) or its peer's; empty when it has none.
std::string nameOf(int fd, bool local) {
    sockaddr_un address{};
    socklen_t length = sizeof(address);
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    const int result = local ? ::getsockname(fd, raw, &length) : ::getpeername(fd, raw, &length);
    // An unnamed socket reports a length no longer than the family field, so it answers empty
    // rather than a zero-length name.
    if (result != 0 || address.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path)) {
        return "";
    }
    // An abstract name starts with a zero byte, so the kernel's length, not strlen, bounds the
    // string and keeps that byte.
    return std::string(address.sun_path, length - offsetof(sockaddr_un, sun_path));
}

} // namespace

BridgedPeerDirectory& BridgedPeerDirectory::instance() {
    static BridgedPeerDirectory directory;
    return directory;
}

std::shared_ptr<BridgedPeerDirectory::TTransport> BridgedPeerDirectory::connect(const std::string& path,
                                                                                const std::string& externalPeer) {
    sockaddr_un target{};
    // Refusing equal length too leaves at least one zero byte after the path in the zeroed
    // sun_path.
    if (path.size() >= sizeof(target.sun_path)) {
        throw TTransportException(TTransportException::NOT_OPEN, "unix socket path too long: " + path);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail("socket", errno);
    }
    // From here on the transport owns the descriptor.
    auto socket = std::make_shared<TSocket>(fd);
    // Binding only the family asks the kernel for a unique abstract name.
    sockaddr_un own{};
    own.sun_family = AF_UNIX;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof(sa_family_t)) != 0) {
        fail("bind", errno);
    }
    const std::string name = nameOf(fd, true);
    if (name.empty()) {
        fail("getsockname", errno);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            // Drops entries whose bridge transport has been destroyed, so the map holds only live
            // connections plus the one being added.
            it = it->second.bridge.expired() ? entries_.erase(it) : std::next(it);
        }
        // Before connecting: the server may look it up as soon as it
        // accepts.
        entries_[name] = Entry{externalPeer, socket};
    }
    target.sun_family = AF_UNIX;
    std::memcpy(target.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0) {
        // Saved first, since taking the lock and erasing may change errno.
        const int error = errno;
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.erase(name);
        fail("connect", error);
    }
    return socket;
}

std::string BridgedPeerDirectory::peerOf(const std::shared_ptr<TTransport>& accepted) {
    auto socket = std::dynamic_pointer_cast<TSocket>(accepted);
    if (!socket) {
        return "";
    }
    const std::string name = nameOf(socket->getSocketFD(), false);
    if (name.empty()) {
        return "";
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto entry = entries_.find(name);
    // An entry whose bridge is gone answers empty even before the next connect() prunes it.
    return entry != entries_.end() && !entry->second.bridge.expired() ? entry->second.peer : "";
}

} // namespace tidelink::service
