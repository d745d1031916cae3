#pragma once

#include <thrift/server/TServer.h>

#include <memory>

namespace tidelink::service {

// Tells the core thread ("main") that the registrar serves: RegistrarUp is
// posted once the server listens, before the first connection is accepted.
class RegistrarEventHandler : public apache::thrift::server::TServerEventHandler {
public:
    ~RegistrarEventHandler() override;

    void preServe() override;
    void* createContext(std::shared_ptr<apache::thrift::protocol::TProtocol> input,
                        std::shared_ptr<apache::thrift::protocol::TProtocol> output) override;
    void deleteContext(void* serverContext, std::shared_ptr<apache::thrift::protocol::TProtocol> input,
                       std::shared_ptr<apache::thrift::protocol::TProtocol> output) override;
    void processContext(void* serverContext, std::shared_ptr<apache::thrift::transport::TTransport> transport) override;
};

} // namespace tidelink::service
