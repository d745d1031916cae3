#pragma once

#include "sdk/cpp/core/ClientFactory.h"

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace apache::thrift::transport {
class TSocket;
}

namespace tidelink::service {

// Connections to this process's registrar kept open between lookups. The
// registrar serves each connection on a thread of its own, so a lookup over
// a kept connection costs neither a connect nor a new registrar thread:
// every remote call starts with such a lookup. One caller uses a connection
// at a time. A kept connection is used again only while the registrar that
// accepted it still holds it and still listens at the same socket; any other
// is closed and a fresh one made.
class KeptRegistrarConnections {
public:
    struct Limits {
        // Idle connections kept; each holds one registrar thread.
        size_t idleConnections = 2;
    };

    using Call = std::function<void(RegistrarClient&)>;

    static KeptRegistrarConnections& instance();

    explicit KeptRegistrarConnections(Limits limits) : limits_(limits) {}
    KeptRegistrarConnections(const KeptRegistrarConnections&) = delete;
    KeptRegistrarConnections& operator=(const KeptRegistrarConnections&) = delete;

    // Runs the call over a kept connection, or a fresh one (which throws as
    // ClientFactory::getRegistrarClient does). The connection is kept for
    // the next call only when this one returned; a call that threw closes it.
    void use(const Call& call);

    // Idle connections kept now.
    size_t idleCount() const;

private:
    using Client = ClientFactory::ScopedTransportClient<RegistrarClient>;

    // The listening socket a connection was made to: a registrar started
    // anew at the same path is another socket file.
    struct SocketIdentity {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const SocketIdentity&) const = default;
    };

    struct Kept {
        std::unique_ptr<Client> client;
        std::shared_ptr<apache::thrift::transport::TSocket> socket;
        SocketIdentity identity;
    };

    static bool identityOf(const std::string& path, SocketIdentity& identity);
    // A kept connection to the socket, open and with nothing to read; the
    // others found on the way are closed.
    std::unique_ptr<Kept> take(const SocketIdentity& identity);
    void keep(std::unique_ptr<Kept> kept);

    Limits limits_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Kept>> idle_;
};

} // namespace tidelink::service
