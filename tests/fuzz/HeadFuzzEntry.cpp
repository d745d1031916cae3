// Fuzz entry of the head readers and the head splitter: bytes a peer can
// send before any check has run. Built as a libFuzzer target in clang
// builds (head_fuzz); HeadFuzzReplayTest.cpp drives it in every build.
//
// Invariants: a read head is a prefix of the input, at most 8000 bytes,
// ends with CR LF CR LF, and nothing behind it was consumed; refusals are
// only the documented failure types.

#include "sdk/cpp/core/HandshakeHead.h"
#include "sdk/cpp/core/TTidelinkHTTPRequestProtocol.h"
#include "sdk/cpp/core/TTidelinkHTTPResponseProtocol.h"

#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include <cstdlib>
#include <stdexcept>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template <typename Protocol>
void readOne(const uint8_t* data, size_t size, bool request) {
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    buffer->write(data, static_cast<uint32_t>(size));
    Protocol protocol(buffer);
    std::string head;
    try {
        protocol.readString(head);
    } catch (const apache::thrift::protocol::TProtocolException& e) {
        check(e.getType() == apache::thrift::protocol::TProtocolException::INVALID_DATA);
        return;
    } catch (const apache::thrift::transport::TTransportException& e) {
        check(e.getType() == apache::thrift::transport::TTransportException::END_OF_FILE);
        return;
    }
    check(head.size() <= 8000 && head.size() >= 4);
    check(head.compare(0, head.size(), reinterpret_cast<const char*>(data), head.size()) == 0);
    check(head.compare(head.size() - 4, 4, "\r\n\r\n") == 0);
    check(buffer->available_read() == size - head.size());

    tidelink::service::HeaderMap headers;
    try {
        if (request) {
            tidelink::service::HandshakeHead::parseRequest(head, headers);
        } else {
            tidelink::service::HandshakeHead::parseResponse(head, headers);
        }
    } catch (const std::runtime_error&) {
    } catch (const std::out_of_range&) {
    }
    for (const auto& [name, value] : headers) {
        check(name.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readOne<tidelink::service::TTidelinkHTTPRequestProtocol>(data, size, true);
    readOne<tidelink::service::TTidelinkHTTPResponseProtocol>(data, size, false);
    return 0;
}
