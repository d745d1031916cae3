#pragma once

#include <thrift/transport/TBufferTransports.h>

#include <cstdint>
#include <memory>

namespace tidelink::service {

// A buffered transport whose message-size budget starts afresh with every
// message. The library's buffered transport counts bytes against one budget
// for its whole life, so a long-lived connection (a callback server's, a
// listener's) would fail with "MaxMessageSize reached" once its total
// traffic passed the limit, although no single message came near it.
class PerMessageBufferedTransport final : public apache::thrift::transport::TBufferedTransport {
public:
    using apache::thrift::transport::TBufferedTransport::TBufferedTransport;

    uint32_t readEnd() override;
};

// Wraps each accepted connection. The new transport takes the connection's
// configuration, so the socket's message-size limit applies per message.
class PerMessageBufferedTransportFactory final : public apache::thrift::transport::TTransportFactory {
public:
    static constexpr uint32_t kDefaultBufferSize = apache::thrift::transport::TBufferedTransport::DEFAULT_BUFFER_SIZE;

    explicit PerMessageBufferedTransportFactory(uint32_t bufferSize = kDefaultBufferSize) : bufferSize_(bufferSize) {}

    std::shared_ptr<apache::thrift::transport::TTransport> getTransport(
        std::shared_ptr<apache::thrift::transport::TTransport> transport) override;

private:
    uint32_t bufferSize_;
};

} // namespace tidelink::service
