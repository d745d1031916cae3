#include "sdk/cpp/core/TTidelinkHTTPProtocolDefaults.h"

#include "sdk/cpp/core/WaitingBytes.h"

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

uint32_t TTidelinkHTTPProtocolDefaults::writeHead(const std::string& head) {
    ptrans_->write(reinterpret_cast<const uint8_t*>(head.data()), static_cast<uint32_t>(head.size()));
    return static_cast<uint32_t>(head.size());
}

uint32_t TTidelinkHTTPProtocolDefaults::readHead(HandshakeHeadReader::Kind kind, std::string& head) {
    head.clear();
    HandshakeHeadReader reader(kind);
    auto& transport = *ptrans_;
    uint8_t byte = 0;
    for (;;) {
        // Waits as the transport waits: its time-outs, interruption and end
        // of stream fail the head as before, and a trickling peer is read
        // byte by byte.
        transport.readAll(&byte, 1);
        if (reader.feed(byte)) {
            break;
        }
        // Whatever has already arrived is looked at in one go; only the
        // bytes of the head are taken off the connection.
        WaitingBytes waiting(transport, reader.room());
        waiting.take(reader.feed(waiting.data(), waiting.size()));
        if (reader.complete()) {
            break;
        }
    }
    head = reader.head();
    return static_cast<uint32_t>(head.size());
}

} // namespace tidelink::service
