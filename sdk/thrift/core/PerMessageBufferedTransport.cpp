/*
 * Resets the consumed-message-size count at the end of every message read. The factory hands each
 * new transport the configuration of the connection it wraps.
 */
#include "sdk/thrift/core/PerMessageBufferedTransport.h"

namespace tidelink::service {

uint32_t PerMessageBufferedTransport::readEnd() {
    resetConsumedMessageSize();
    return TBufferedTransport::readEnd();
}

std::shared_ptr<apache::thrift::transport::TTransport> PerMessageBufferedTransportFactory::getTransport(
    std::shared_ptr<apache::thrift::transport::TTransport> transport) {
    auto configuration = transport->getConfiguration();
    return std::make_shared<PerMessageBufferedTransport>(std::move(transport), bufferSize_, std::move(configuration));
}

} // namespace tidelink::service
