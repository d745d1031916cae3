#pragma once

#include "sdk/cpp/core/TTidelinkHTTPHeadProtocol.h"

namespace tidelink::service {

// The request head's protocol and its factory.
using TTidelinkHTTPRequestProtocol = TTidelinkHTTPHeadProtocol<HandshakeHeadReader::Kind::Request>;
using TTidelinkHTTPRequestProtocolFactory = TTidelinkHTTPHeadProtocolFactory<HandshakeHeadReader::Kind::Request>;

} // namespace tidelink::service
