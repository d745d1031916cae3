/*
 * Ties the shared head code to the request head. Writes send the given head whole through
 * writeHead, reads accept only a request head through readHead, and the factory gives each
 * transport its own protocol object.
 */
#include "sdk/cpp/core/TTidelinkHTTPRequestProtocol.h"

namespace tidelink::service {

TTidelinkHTTPRequestProtocol::TTidelinkHTTPRequestProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport)
    : TVirtualProtocol(std::move(transport)) {}

uint32_t TTidelinkHTTPRequestProtocol::writeString(const std::string& head) {
    return writeHead(head);
}

uint32_t TTidelinkHTTPRequestProtocol::readString(std::string& head) {
    return readHead(HandshakeHeadReader::Kind::Request, head);
}

// Each call makes a new protocol, so two transports never share one.
std::shared_ptr<apache::thrift::protocol::TProtocol> TTidelinkHTTPRequestProtocolFactory::getProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport) {
    return std::make_shared<TTidelinkHTTPRequestProtocol>(std::move(transport));
}

} // namespace tidelink::service
