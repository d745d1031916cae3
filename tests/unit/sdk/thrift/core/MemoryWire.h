#pragma once

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace services_test {

using FieldWriter = std::function<void(apache::thrift::protocol::TProtocol&)>;

// The bytes of one binary-protocol message holding one struct whose fields
// the writer puts (the field stop is added).
std::string rawMessage(const std::string& name, apache::thrift::protocol::TMessageType type, int32_t seqid,
                       const FieldWriter& fields = {});

// Both directions of one connection, held in memory: what a peer sent waits
// in `input`, what our side wrote collects in `output`.
struct MemoryConnection {
    MemoryConnection();
    void feed(const std::string& bytes);
    std::string written() const;
    void clearWritten();

    std::shared_ptr<apache::thrift::transport::TMemoryBuffer> input;
    std::shared_ptr<apache::thrift::transport::TMemoryBuffer> output;
    std::shared_ptr<apache::thrift::protocol::TProtocol> in;
    std::shared_ptr<apache::thrift::protocol::TProtocol> out;
};

// One message read back: its head, and either the application exception it
// carries or the ids and wire types of its struct's fields.
struct ReadMessage {
    std::string name;
    apache::thrift::protocol::TMessageType type;
    int32_t seqid;
    std::optional<apache::thrift::TApplicationException> failure;
    std::vector<std::pair<int16_t, int>> fields;
};

std::vector<ReadMessage> readMessages(const std::string& bytes);

std::string hex(const std::string& bytes);

} // namespace services_test
