#pragma once

#include "sdk/cpp/core/TTidelinkHTTPProtocolDefaults.h"

#include <thrift/protocol/TProtocol.h>

#include <memory>
#include <string>

namespace tidelink::service {

// Reads and writes the request or the response head of a connection,
// nothing else; the two differ only in which head they read.
template <HandshakeHeadReader::Kind kHeadKind>
class TTidelinkHTTPHeadProtocol
    : public apache::thrift::protocol::TVirtualProtocol<TTidelinkHTTPHeadProtocol<kHeadKind>,
                                                        TTidelinkHTTPProtocolDefaults> {
public:
    explicit TTidelinkHTTPHeadProtocol(std::shared_ptr<apache::thrift::transport::TTransport> transport)
        : apache::thrift::protocol::TVirtualProtocol<TTidelinkHTTPHeadProtocol<kHeadKind>,
                                                     TTidelinkHTTPProtocolDefaults>(std::move(transport)) {}

    // The library's generic skip would read; these heads have nothing to skip.
    using TTidelinkHTTPProtocolDefaults::skip;

    // Writes the whole head with one call of the transport: over TLS, a head
    // written byte by byte would become one record per byte. Nothing is
    // added (no length prefix).
    uint32_t writeString(const std::string& head) { return this->writeHead(head); }

    // Reads one head of its kind, one byte per call of the transport, so not
    // a byte of what follows it is consumed. TProtocolException INVALID_DATA
    // for a malformed or oversized head; the transport's end-of-file failure
    // when the stream ends inside it.
    uint32_t readString(std::string& head) { return this->readHead(kHeadKind, head); }
};

template <HandshakeHeadReader::Kind kHeadKind>
class TTidelinkHTTPHeadProtocolFactory : public apache::thrift::protocol::TProtocolFactory {
public:
    std::shared_ptr<apache::thrift::protocol::TProtocol> getProtocol(
        std::shared_ptr<apache::thrift::transport::TTransport> transport) override {
        return std::make_shared<TTidelinkHTTPHeadProtocol<kHeadKind>>(std::move(transport));
    }
};

} // namespace tidelink::service
