#pragma once

#include <thrift/protocol/TProtocolDecorator.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace services_test {

// One top-level field as a writer put it on the wire: its id, its declared
// name and its type in the notation of the method tables ("string",
// "binary", "i32", "Device", "list<Description>", "map<string,i32>").
// Record types are named by their struct name; an empty container can show
// only its element's wire type ("list<struct>").
struct FieldShape {
    int16_t id;
    std::string name;
    std::string type;
    bool operator==(const FieldShape&) const = default;
};

// Readable failure messages in tests.
inline void PrintTo(const FieldShape& field, std::ostream* out) {
    *out << field.id << ": " << field.type << " \"" << field.name << "\"";
}

struct MessageShape {
    std::string name;
    int messageType = -1;
    int32_t seqid = -1;
    std::string structName;
    std::vector<FieldShape> fields;
};

// Forwards every call to a real protocol and remembers what was written,
// names included: the binary encoding drops struct and field names, but
// peers that speak other encodings see them.
class RecordingProtocol final : public apache::thrift::protocol::TProtocolDecorator {
public:
    explicit RecordingProtocol(std::shared_ptr<apache::thrift::protocol::TProtocol> inner)
        : TProtocolDecorator(std::move(inner)) {}

    // The messages written so far, each reduced to its top-level fields.
    std::vector<MessageShape> messages() const;
    bool wroteNothing() const { return tokens_.empty(); }

    uint32_t writeMessageBegin_virt(const std::string& name, const apache::thrift::protocol::TMessageType type,
                                    const int32_t seqid) override;
    uint32_t writeMessageEnd_virt() override;
    uint32_t writeStructBegin_virt(const char* name) override;
    uint32_t writeStructEnd_virt() override;
    uint32_t writeFieldBegin_virt(const char* name, const apache::thrift::protocol::TType type,
                                  const int16_t id) override;
    uint32_t writeFieldEnd_virt() override;
    uint32_t writeFieldStop_virt() override;
    uint32_t writeMapBegin_virt(const apache::thrift::protocol::TType keyType,
                                const apache::thrift::protocol::TType valueType, const uint32_t size) override;
    uint32_t writeMapEnd_virt() override;
    uint32_t writeListBegin_virt(const apache::thrift::protocol::TType elementType, const uint32_t size) override;
    uint32_t writeListEnd_virt() override;
    uint32_t writeSetBegin_virt(const apache::thrift::protocol::TType elementType, const uint32_t size) override;
    uint32_t writeSetEnd_virt() override;
    uint32_t writeBool_virt(const bool value) override;
    uint32_t writeByte_virt(const int8_t value) override;
    uint32_t writeI16_virt(const int16_t value) override;
    uint32_t writeI32_virt(const int32_t value) override;
    uint32_t writeI64_virt(const int64_t value) override;
    uint32_t writeDouble_virt(const double value) override;
    uint32_t writeString_virt(const std::string& value) override;
    uint32_t writeBinary_virt(const std::string& value) override;

    struct Token {
        enum Kind { Message, MessageEnd, Struct, StructEnd, Field, FieldEnd, Stop, List, ListEnd, Map, MapEnd, Set, SetEnd, Scalar };
        Kind kind;
        std::string text;  // message, struct, field or scalar type name
        int a = 0;         // message type, field type, element or key type
        int b = 0;         // sequence id, field id, value type
        uint32_t size = 0; // container size
    };

private:
    std::vector<Token> tokens_;
};

// Name of a wire type code in the tables' notation ("i32", "struct"...).
std::string typeName(int wireType);

} // namespace services_test
