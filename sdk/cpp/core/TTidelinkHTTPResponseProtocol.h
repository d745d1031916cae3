#pragma once

#include "sdk/cpp/core/TTidelinkHTTPHeadProtocol.h"

namespace tidelink::service {

// The response head's protocol and its factory.
using TTidelinkHTTPResponseProtocol = TTidelinkHTTPHeadProtocol<HandshakeHeadReader::Kind::Response>;
using TTidelinkHTTPResponseProtocolFactory = TTidelinkHTTPHeadProtocolFactory<HandshakeHeadReader::Kind::Response>;

} // namespace tidelink::service
