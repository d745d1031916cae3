#pragma once

#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TTransport.h>

#include <cstdint>
#include <memory>

namespace tidelink::service {

// What a peer may announce before a single byte of it has arrived. The
// binary protocol sizes strings and containers from the announced length,
// so without these a 30-byte message could make the reader allocate
// gigabytes.
struct ProtocolLimits {
    // Longest text or binary value (certificates and URLs are far below).
    int32_t maxStringSize = 4 * 1024 * 1024;
    // Most elements of one list, set or map (service and device lists are
    // far below).
    int32_t maxContainerSize = 16 * 1024;
};

// Every binary protocol of the stack that reads from a peer is made here.
std::shared_ptr<apache::thrift::protocol::TProtocol> makeBinaryProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport, const ProtocolLimits& limits = {});

// The same for servers, which make one protocol per connection.
class LimitedBinaryProtocolFactory final : public apache::thrift::protocol::TProtocolFactory {
public:
    explicit LimitedBinaryProtocolFactory(const ProtocolLimits& limits = {}) : limits_(limits) {}

    std::shared_ptr<apache::thrift::protocol::TProtocol> getProtocol(
        std::shared_ptr<apache::thrift::transport::TTransport> transport) override;

private:
    ProtocolLimits limits_;
};

} // namespace tidelink::service
