/*
 * Builds binary protocols capped by ProtocolLimits. makeBinaryProtocol passes the string and
 * container caps to the library's protocol, and the factory calls it once per connection.
 */
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"

#include <thrift/protocol/TBinaryProtocol.h>

namespace tidelink::service {

std::shared_ptr<apache::thrift::protocol::TProtocol> makeBinaryProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport, const ProtocolLimits& limits) {
    // Strictness as the library's defaults: versioned heads written, old
    // unversioned heads still read.
    constexpr bool kStrictRead = false;
    constexpr bool kStrictWrite = true;
    return std::make_shared<apache::thrift::protocol::TBinaryProtocol>(
        std::move(transport), limits.maxStringSize, limits.maxContainerSize, kStrictRead, kStrictWrite);
}

std::shared_ptr<apache::thrift::protocol::TProtocol> LimitedBinaryProtocolFactory::getProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport) {
    // limits_ is copied at construction, so every connection made by one factory gets the same
    // caps.
    return makeBinaryProtocol(std::move(transport), limits_);
}

} // namespace tidelink::service
