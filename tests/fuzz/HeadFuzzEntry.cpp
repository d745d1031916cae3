// Fuzz entry of the head readers: bytes a peer can send before any check
// has run.
//
// Invariants: a read head is a prefix of the input, at most 8000 bytes,
// ends with CR LF CR LF, and nothing behind it was consumed; refusals are
// only the documented failure types.

#include "tests/fuzz/FuzzTargets.h"

#include "sdk/cpp/core/TTidelinkHTTPRequestProtocol.h"
#include "sdk/cpp/core/TTidelinkHTTPResponseProtocol.h"

#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

namespace orbellefuzz {

namespace {

template <typename Protocol>
void readOne(const uint8_t* data, size_t size) {
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    buffer->write(data, static_cast<uint32_t>(size));
    Protocol protocol(buffer);
    std::string head;
    try {
        protocol.readString(head);
    } catch (const apache::thrift::protocol::TProtocolException& e) {
        require(e.getType() == apache::thrift::protocol::TProtocolException::INVALID_DATA);
        return;
    } catch (const apache::thrift::transport::TTransportException& e) {
        require(e.getType() == apache::thrift::transport::TTransportException::END_OF_FILE);
        return;
    }
    require(head.size() <= 8000 && head.size() >= 4);
    require(head.compare(0, head.size(), reinterpret_cast<const char*>(data), head.size()) == 0);
    require(head.compare(head.size() - 4, 4, "\r\n\r\n") == 0);
    require(buffer->available_read() == size - head.size());
}

} // namespace

void headReader(const uint8_t* data, size_t size) {
    readOne<tidelink::service::TTidelinkHTTPRequestProtocol>(data, size);
    readOne<tidelink::service::TTidelinkHTTPResponseProtocol>(data, size);
}

} // namespace orbellefuzz
