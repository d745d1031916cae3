#pragma once

#include <thrift/transport/TTransport.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tidelink::service {

// Which device on the network stands behind a unix-domain connection that
// an external server bridged to an in-process service. The bridge connects
// from a name of its own (the kernel's automatic abstract name), and the
// in-process server reads that name back as its peer's. An entry lives as
// long as the bridge's socket.
class BridgedPeerDirectory {
public:
    using TTransport = apache::thrift::transport::TTransport;

    static BridgedPeerDirectory& instance();

    // An open connection to the unix socket at path, on behalf of the
    // network peer externalPeer. Throws TTransportException NOT_OPEN when
    // it cannot be made.
    std::shared_ptr<TTransport> connect(const std::string& path, const std::string& externalPeer);

    // The network peer behind an accepted unix-domain connection; empty
    // for a connection that no external server bridged (a caller in this
    // process) and for anything but a socket.
    std::string peerOf(const std::shared_ptr<TTransport>& accepted);

private:
    struct Entry {
        std::string peer;
        std::weak_ptr<TTransport> bridge;
    };

    std::mutex mutex_;
    // By the bridge's abstract name.
    std::map<std::string, Entry> entries_;
};

} // namespace tidelink::service
