#pragma once

#include <thrift/TProcessor.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TSocket.h>

#include <memory>
#include <string>
#include <thread>

namespace services_test {

// Serves one processor on a unix socket the way the stack's servers do:
// guarded processor, per-message buffered transport, size-limited binary
// protocol, a thread per connection. Ready when constructed; stopped and
// joined when destroyed.
class LocalRpcServer {
public:
    LocalRpcServer(std::shared_ptr<apache::thrift::TProcessor> processor, std::string socketPath);
    ~LocalRpcServer();
    LocalRpcServer(const LocalRpcServer&) = delete;
    LocalRpcServer& operator=(const LocalRpcServer&) = delete;

private:
    std::shared_ptr<apache::thrift::server::TThreadedServer> server_;
    std::thread thread_;
};

// One client connection as the stack opens them: 8 KiB buffers, size
// limits, and read and write time-outs so a lost peer fails the test
// instead of hanging it.
struct LocalConnection {
    explicit LocalConnection(const std::string& socketPath);
    ~LocalConnection();

    std::shared_ptr<apache::thrift::transport::TSocket> socket;
    std::shared_ptr<apache::thrift::transport::TTransport> transport;
    std::shared_ptr<apache::thrift::protocol::TProtocol> protocol;
};

} // namespace services_test
