#pragma once

#include "sdk/cpp/core/TTidelinkHTTPProtocolDefaults.h"

#include <thrift/protocol/TProtocol.h>

namespace tidelink::service {

// Reads and writes the request head of a connection, nothing else.
class TTidelinkHTTPRequestProtocol
    : public apache::thrift::protocol::TVirtualProtocol<TTidelinkHTTPRequestProtocol, TTidelinkHTTPProtocolDefaults> {
public:
    explicit TTidelinkHTTPRequestProtocol(std::shared_ptr<apache::thrift::transport::TTransport> transport);

    // The library's generic skip would read; these heads have nothing to skip.
    using TTidelinkHTTPProtocolDefaults::skip;

    // Writes the whole head with one call of the transport: over TLS, a head
    // written byte by byte would become one record per byte. Nothing is
    // added (no length prefix).
    uint32_t writeString(const std::string& head);

    // Reads one request head, one byte per call of the transport, so not a
    // byte of what follows it is consumed. TProtocolException INVALID_DATA
    // for a malformed or oversized head; the transport's end-of-file failure
    // when the stream ends inside it.
    uint32_t readString(std::string& head);
};

class TTidelinkHTTPRequestProtocolFactory : public apache::thrift::protocol::TProtocolFactory {
public:
    std::shared_ptr<apache::thrift::protocol::TProtocol> getProtocol(
        std::shared_ptr<apache::thrift::transport::TTransport> transport) override;
};

} // namespace tidelink::service
