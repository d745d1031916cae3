#pragma once

#include "sdk/cpp/core/HandshakeHead.h"

#include <thrift/transport/TVirtualTransport.h>

#include <memory>

namespace tidelink::service {

// A transport that exchanges one head with its peer and afterwards passes
// every read, write and flush straight to the transport it wraps, so the
// remote-procedure stream flows as if the head had never been there.
class TTidelinkTransportBase
    : public apache::thrift::transport::TVirtualTransport<TTidelinkTransportBase> {
public:
    using TTransport = apache::thrift::transport::TTransport;

    // Throws InternalException "transport_" for a null transport.
    explicit TTidelinkTransportBase(std::shared_ptr<TTransport> transport);
    ~TTidelinkTransportBase() override;

    bool isOpen() const override;
    bool peek() override;
    // Opens only the inner transport; subclasses add the head exchange.
    void open() override;
    void close() override;
    uint32_t read(uint8_t* buffer, uint32_t length);
    uint32_t readAll(uint8_t* buffer, uint32_t length);
    uint32_t readEnd() override { return 0; }
    void write(const uint8_t* buffer, uint32_t length);
    uint32_t writeEnd() override { return 0; }
    void flush() override;
    const uint8_t* borrow(uint8_t* buffer, uint32_t* length);
    // Throws TTransportException "Base TTransport cannot consume.".
    void consume(uint32_t length);

    virtual void handshake() = 0;

    std::shared_ptr<TTransport> getInnerTransport() const { return transport_; }
    const HeaderMap& getOutgoingHeaders() const { return outgoingHeaders_; }
    const HeaderMap& getIncomingHeaders() const { return incomingHeaders_; }

protected:
    std::shared_ptr<TTransport> transport_;
    HeaderMap outgoingHeaders_;
    HeaderMap incomingHeaders_;
};

} // namespace tidelink::service
