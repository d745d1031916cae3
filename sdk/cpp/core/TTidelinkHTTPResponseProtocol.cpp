/*
 * Ties the shared head code to the response head. Writes send the given head whole through
 * writeHead, reads accept only a response head through readHead, and the factory gives every
 * transport a protocol object of its own.
 */
#include "sdk/cpp/core/TTidelinkHTTPResponseProtocol.h"

namespace tidelink::service {

TTidelinkHTTPResponseProtocol::TTidelinkHTTPResponseProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport)
    : TVirtualProtocol(std::move(transport)) {}

uint32_t TTidelinkHTTPResponseProtocol::writeString(const std::string& head) {
    return writeHead(head);
}

uint32_t TTidelinkHTTPResponseProtocol::readString(std::string& head) {
    return readHead(HandshakeHeadReader::Kind::Response, head);
}

// Each call makes a new protocol, so two transports never share one.
std::shared_ptr<apache::thrift::protocol::TProtocol> TTidelinkHTTPResponseProtocolFactory::getProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport) {
    return std::make_shared<TTidelinkHTTPResponseProtocol>(std::move(transport));
}

} // namespace tidelink::service
