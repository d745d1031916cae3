/*
 * Replays a peer's bytes through a processor entirely in memory. The input is wrapped in a memory
 * buffer, read through the per-message buffered transport and the limited binary protocol, and
 * handed to the guarded processor one message at a time, with replies written to a second buffer
 * that is emptied after each message.
 */
#include "tests/fuzz/ConnectionReplay.h"

#include "sdk/thrift/core/GuardedProcessor.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"

#include <thrift/transport/TBufferTransports.h>

#include <exception>

namespace orbellefuzz {

void serveConnection(const std::shared_ptr<apache::thrift::TProcessor>& processor, const uint8_t* data,
                     size_t size) {
    using apache::thrift::transport::TMemoryBuffer;
    auto incoming = std::make_shared<TMemoryBuffer>(const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
    auto outgoing = std::make_shared<TMemoryBuffer>();
    tidelink::service::PerMessageBufferedTransportFactory transports;
    tidelink::service::LimitedBinaryProtocolFactory protocols;
    auto buffered = transports.getTransport(incoming);
    auto in = protocols.getProtocol(buffered);
    auto out = protocols.getProtocol(outgoing);
    auto guarded = tidelink::service::guardProcessor(processor);
    // A server's connection loop ends the connection on any standard
    // exception; anything else would take the server down.
    try {
        // The loop stops when peek finds no more input or when process returns false.
        while (buffered->peek() && guarded->process(in, out, nullptr)) {
            // Replies are dropped after each message so the reply buffer does not grow over a long
            // input.
            outgoing->resetBuffer();
        }
    } catch (const std::exception&) {
    }
}

} // namespace orbellefuzz
