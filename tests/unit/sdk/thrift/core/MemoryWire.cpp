/*
 * Test helpers that exercise Thrift code over in-memory buffers instead of sockets. rawMessage
 * produces the binary-protocol bytes of one message whose single struct gets the caller's fields.
 * feed puts such bytes into a MemoryConnection's input for code that reads through `in`, and
 * written() takes back whatever that code wrote through `out`. readMessages parses that output
 * into message heads, each with either an application exception or a list of field ids and wire
 * types. hex prints bytes for failure messages.
 */
#include "MemoryWire.h"
#include "support/RawMessages.h"

#include <thrift/protocol/TBinaryProtocol.h>

namespace services_test {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

// The struct name "raw" never reaches the wire, since the binary protocol writes no struct names;
// with no writer the body is just the field stop.
std::string rawMessage(const std::string& name, apache::thrift::protocol::TMessageType type, int32_t seqid,
                       const FieldWriter& fields) {
    return orbelletest::binaryBytes([&](apache::thrift::protocol::TProtocol& protocol) {
        protocol.writeMessageBegin(name, type, seqid);
        protocol.writeStructBegin("raw");
        if (fields) {
            fields(protocol);
        }
        protocol.writeFieldStop();
        protocol.writeStructEnd();
        protocol.writeMessageEnd();
    });
}

MemoryConnection::MemoryConnection()
    : input(std::make_shared<TMemoryBuffer>()),
      output(std::make_shared<TMemoryBuffer>()),
      in(std::make_shared<TBinaryProtocol>(input)),
      out(std::make_shared<TBinaryProtocol>(output)) {}

void MemoryConnection::feed(const std::string& bytes) {
    input->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

std::string MemoryConnection::written() const { return output->getBufferAsString(); }

void MemoryConnection::clearWritten() { output->resetBuffer(); }

// Reads messages while unread bytes remain, so the input must end on a message boundary; a
// truncated message makes a read throw instead of returning a partial list.
std::vector<ReadMessage> readMessages(const std::string& bytes) {
    auto buffer = std::make_shared<TMemoryBuffer>();
    buffer->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    TBinaryProtocol protocol(buffer);
    std::vector<ReadMessage> messages;
    while (buffer->available_read() > 0) {
        ReadMessage message;
        protocol.readMessageBegin(message.name, message.type, message.seqid);
        if (message.type == apache::thrift::protocol::T_EXCEPTION) {
            message.failure.emplace();
            message.failure->read(&protocol);
        } else {
            std::string ignored;
            protocol.readStructBegin(ignored);
            while (true) {
                apache::thrift::protocol::TType type;
                int16_t id;
                protocol.readFieldBegin(ignored, type, id);
                if (type == apache::thrift::protocol::T_STOP) {
                    break;
                }
                // skip consumes the field's value whatever its type, so nested structs and
                // containers are passed over without being decoded.
                message.fields.emplace_back(id, type);
                protocol.skip(type);
                protocol.readFieldEnd();
            }
            protocol.readStructEnd();
        }
        protocol.readMessageEnd();
        messages.push_back(std::move(message));
    }
    return messages;
}

// Two lowercase digits per byte, high nibble first, joined by single spaces with none at the ends:
// the bytes 0x0b, 0x00 give "0b 00".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace services_test
