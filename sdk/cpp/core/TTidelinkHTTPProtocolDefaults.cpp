#include "sdk/cpp/core/TTidelinkHTTPProtocolDefaults.h"

#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>

namespace tidelink::service {

using apache::thrift::protocol::TProtocolException;

void TTidelinkHTTPProtocolDefaults::notImplemented() {
    throw TProtocolException(TProtocolException::NOT_IMPLEMENTED);
}

uint32_t TTidelinkHTTPProtocolDefaults::skip(TType type) {
    switch (static_cast<int>(type)) {
    case 2: case 3: case 4: case 6: case 8: case 10: case 11: case 12: case 13: case 14: case 15:
        notImplemented();
    default:
        return 0;
    }
}

} // namespace tidelink::service
