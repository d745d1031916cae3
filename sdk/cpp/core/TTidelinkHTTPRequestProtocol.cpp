#include "sdk/cpp/core/TTidelinkHTTPRequestProtocol.h"

#include "sdk/cpp/core/HandshakeHeadReader.h"

namespace tidelink::service {

TTidelinkHTTPRequestProtocol::TTidelinkHTTPRequestProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport)
    : TVirtualProtocol(std::move(transport)) {}

uint32_t TTidelinkHTTPRequestProtocol::writeString(const std::string& head) {
    ptrans_->write(reinterpret_cast<const uint8_t*>(head.data()), static_cast<uint32_t>(head.size()));
    return static_cast<uint32_t>(head.size());
}

uint32_t TTidelinkHTTPRequestProtocol::readString(std::string& head) {
    head.clear();
    HandshakeHeadReader reader(HandshakeHeadReader::Kind::Request);
    auto* transport = ptrans_.get();
    uint8_t byte = 0;
    do {
        transport->readAll(&byte, 1);
    } while (!reader.feed(byte));
    head = reader.head();
    return static_cast<uint32_t>(head.size());
}

std::shared_ptr<apache::thrift::protocol::TProtocol> TTidelinkHTTPRequestProtocolFactory::getProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport) {
    return std::make_shared<TTidelinkHTTPRequestProtocol>(std::move(transport));
}

} // namespace tidelink::service
