#include "sdk/cpp/core/KeptRegistrarConnections.h"

#include "sdk/cpp/core/WLocalSocketFactory.h"
#include "sdk/thrift/core/ServiceDescriptions.h"

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

namespace tidelink::service {

namespace {

std::shared_ptr<apache::thrift::transport::TSocket> socketOf(RegistrarClient& client) {
    std::shared_ptr<apache::thrift::transport::TTransport> transport = client.getInputProtocol()->getTransport();
    if (auto buffered = std::dynamic_pointer_cast<apache::thrift::transport::TBufferedTransport>(transport)) {
        transport = buffered->getUnderlyingTransport();
    }
    return std::dynamic_pointer_cast<apache::thrift::transport::TSocket>(transport);
}

// Still connected, and the registrar has sent nothing since its last answer:
// an end of stream, a hang-up or stray bytes all make it unusable.
bool isQuietAndOpen(apache::thrift::transport::TSocket& socket) {
    pollfd watched{socket.getSocketFD(), POLLIN, 0};
    return socket.isOpen() && ::poll(&watched, 1, 0) == 0;
}

} // namespace

KeptRegistrarConnections& KeptRegistrarConnections::instance() {
    // Never destroyed: no static destructor closes a connection while
    // another thread still looks up.
    static auto* connections = new KeptRegistrarConnections(Limits{});
    return *connections;
}

bool KeptRegistrarConnections::identityOf(const std::string& path, SocketIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return false;
    }
    identity = SocketIdentity{path, status.st_dev, status.st_ino};
    return true;
}

void KeptRegistrarConnections::use(const Call& call) {
    const Description registrar = RegistrarDescription();
    // Taken before connecting: a registrar replaced in between is caught at
    // the next take, never a later one mistaken for this.
    SocketIdentity identity;
    const bool identified =
        identityOf(WLocalSocketFactory().defaultEndpoint(registrar).getLocalEndpoint().path, identity);
    std::unique_ptr<Kept> kept = identified ? take(identity) : nullptr;
    if (!kept) {
        kept = std::make_unique<Kept>();
        kept->client = ClientFactory::getRegistrarClient(registrar, {});
        kept->socket = socketOf(*kept->client);
        kept->identity = identity;
        if (kept->socket) {
            // A kept descriptor must not outlive this process in a child it starts.
            ::fcntl(kept->socket->getSocketFD(), F_SETFD, FD_CLOEXEC);
        }
    }
    call(*kept->client);
    if (identified && kept->socket) {
        keep(std::move(kept));
    }
}

size_t KeptRegistrarConnections::idleCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return idle_.size();
}

std::unique_ptr<KeptRegistrarConnections::Kept> KeptRegistrarConnections::take(const SocketIdentity& identity) {
    std::vector<std::unique_ptr<Kept>> closing;
    std::unique_ptr<Kept> found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!idle_.empty() && !found) {
            std::unique_ptr<Kept> candidate = std::move(idle_.back());
            idle_.pop_back();
            if (candidate->identity == identity && isQuietAndOpen(*candidate->socket)) {
                found = std::move(candidate);
            } else {
                closing.push_back(std::move(candidate));
            }
        }
    }
    // Closed outside the lock; closing never throws.
    closing.clear();
    return found;
}

void KeptRegistrarConnections::keep(std::unique_ptr<Kept> kept) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (idle_.size() < limits_.idleConnections) {
            idle_.push_back(std::move(kept));
            return;
        }
    }
    // Beyond the limit it is closed on return, outside the lock.
}

} // namespace tidelink::service
