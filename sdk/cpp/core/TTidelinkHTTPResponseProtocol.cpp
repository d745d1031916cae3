#include "sdk/cpp/core/TTidelinkHTTPResponseProtocol.h"

#include "sdk/cpp/core/HandshakeHeadReader.h"

namespace tidelink::service {

TTidelinkHTTPResponseProtocol::TTidelinkHTTPResponseProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport)
    : TVirtualProtocol(std::move(transport)) {}

uint32_t TTidelinkHTTPResponseProtocol::writeString(const std::string& head) {
    ptrans_->write(reinterpret_cast<const uint8_t*>(head.data()), static_cast<uint32_t>(head.size()));
    return static_cast<uint32_t>(head.size());
}

uint32_t TTidelinkHTTPResponseProtocol::readString(std::string& head) {
    head.clear();
    HandshakeHeadReader reader(HandshakeHeadReader::Kind::Response);
    auto* transport = ptrans_.get();
    uint8_t byte = 0;
    do {
        transport->readAll(&byte, 1);
    } while (!reader.feed(byte));
    head = reader.head();
    return static_cast<uint32_t>(head.size());
}

std::shared_ptr<apache::thrift::protocol::TProtocol> TTidelinkHTTPResponseProtocolFactory::getProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport) {
    return std::make_shared<TTidelinkHTTPResponseProtocol>(std::move(transport));
}

} // namespace tidelink::service
