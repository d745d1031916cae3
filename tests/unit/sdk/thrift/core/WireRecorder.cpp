/*
 * Records every write call that passes through a Thrift protocol decorator as a flat list of
 * tokens, forwarding each call unchanged to the wrapped protocol, and later parses that list back
 * into message shapes: each message's name, type and sequence id, its struct's name, and each
 * top-level field's id, name and type in text notation. The write overrides only append, so token
 * order is exactly the order in which the serializer called them. messages() walks the list and
 * hands each field's value to describe, which consumes one whole value per call and returns its
 * type text. Containers are named from their first element, and an empty one falls back to
 * typeName of its wire code.
 */
#include "WireRecorder.h"

#include <stdexcept>

namespace services_test {

using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TType;

// Maps a Thrift wire type code to the tables' notation; any code outside the listed ones becomes
// "type" followed by the number, so 99 gives "type99". Empty containers rely on this because their
// elements leave no tokens to name them.
std::string typeName(int wireType) {
    switch (wireType) {
    case apache::thrift::protocol::T_BOOL: return "bool";
    case apache::thrift::protocol::T_BYTE: return "byte";
    case apache::thrift::protocol::T_DOUBLE: return "double";
    case apache::thrift::protocol::T_I16: return "i16";
    case apache::thrift::protocol::T_I32: return "i32";
    case apache::thrift::protocol::T_I64: return "i64";
    case apache::thrift::protocol::T_STRING: return "string";
    case apache::thrift::protocol::T_STRUCT: return "struct";
    case apache::thrift::protocol::T_MAP: return "map";
    case apache::thrift::protocol::T_SET: return "set";
    case apache::thrift::protocol::T_LIST: return "list";
    default: return "type" + std::to_string(wireType);
    }
}

namespace {

using Token = RecordingProtocol::Token;

// Declared ahead because skipValues and describe call each other through nested containers.
std::string describe(const std::vector<Token>& tokens, size_t& pos);

// Consumes count whole values, each possibly nested, and discards their types: a container is
// named from its first element only, so the rest just have to be stepped over.
void skipValues(const std::vector<Token>& tokens, size_t& pos, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        describe(tokens, pos);
    }
}

// The type of the value that starts at pos; pos ends past it.
std::string describe(const std::vector<Token>& tokens, size_t& pos) {
    // Running out of tokens in the middle of a value throws rather than reading past the vector.
    if (pos >= tokens.size()) {
        throw std::runtime_error("value expected");
    }
    // The post-increment leaves pos on the first child token, which is where the nested cases
    // start reading.
    const Token& token = tokens[pos++];
    switch (token.kind) {
    // A scalar token carries its type name in text; writeBinary records "binary" there, although
    // typeName would call the same wire code "string".
    case Token::Scalar:
        return token.text;
    case Token::Struct: {
        std::string name = token.text;
        // Nested fields are consumed but their types are dropped, so a field holding a Device
        // struct reads as just "Device"; FieldEnd and Stop tokens are stepped over by the else
        // branch.
        while (pos < tokens.size() && tokens[pos].kind != Token::StructEnd) {
            if (tokens[pos].kind == Token::Field) {
                ++pos;
                describe(tokens, pos);
            } else {
                ++pos; // field end, stop
            }
        }
        // Steps over the StructEnd token so pos lands on whatever follows the struct.
        ++pos;
        return name;
    }
    case Token::List:
    case Token::Set: {
        std::string kind = token.kind == Token::List ? "list" : "set";
        std::string element = typeName(token.a);
        // Example: a list of three Device structs is List(size 3), three Struct..StructEnd runs,
        // then ListEnd. The first describe gives "Device", skipValues consumes the other two, and
        // ++pos skips ListEnd, giving "list<Device>". With size 0 the element stays typeName(a),
        // for instance "list<struct>".
        if (token.size > 0) {
            element = describe(tokens, pos);
            skipValues(tokens, pos, token.size - 1);
        }
        ++pos; // end
        return kind + "<" + element + ">";
    }
    case Token::Map: {
        std::string key = typeName(token.a);
        std::string value = typeName(token.b);
        if (token.size > 0) {
            key = describe(tokens, pos);
            value = describe(tokens, pos);
            // Every remaining entry is a key plus a value, hence 2 * (size - 1) values: a map of 3
            // entries skips 4 after its first pair. The size > 0 test keeps size - 1 from
            // wrapping.
            skipValues(tokens, pos, 2 * (token.size - 1));
        }
        ++pos; // end
        return "map<" + key + "," + value + ">";
    }
    default:
        // An end, Message, Field or Stop token where a value should start means the tokens do not
        // form a value.
        throw std::runtime_error("unexpected token in a value");
    }
}

} // namespace

std::vector<MessageShape> RecordingProtocol::messages() const {
    std::vector<MessageShape> result;
    size_t pos = 0;
    // Every pass must begin on a Message token, so any token stream not made of whole messages
    // throws.
    while (pos < tokens_.size()) {
        const Token& head = tokens_[pos++];
        if (head.kind != Token::Message) {
            throw std::runtime_error("message head expected");
        }
        MessageShape message;
        message.name = head.text;
        message.messageType = head.a;
        message.seqid = head.b;
        // A message whose body does not start with a struct keeps an empty structName and no
        // fields.
        if (pos < tokens_.size() && tokens_[pos].kind == Token::Struct) {
            message.structName = tokens_[pos++].text;
            while (pos < tokens_.size() && tokens_[pos].kind != Token::StructEnd) {
                const Token& token = tokens_[pos++];
                // Only Field tokens add a shape; FieldEnd and Stop at this level are passed over.
                // Example: Struct(args), Field(name, T_STRING, 1), Scalar "string", FieldEnd,
                // Stop, StructEnd yields the single field {1, "name", "string"}.
                if (token.kind == Token::Field) {
                    // token.b holds the field id and text the field name; describe advances pos
                    // past the field's whole value.
                    message.fields.push_back({static_cast<int16_t>(token.b), token.text, describe(tokens_, pos)});
                }
            }
            ++pos;
        }
        // Skips anything left before MessageEnd, then ++pos steps over MessageEnd so the next pass
        // starts on the next message head.
        while (pos < tokens_.size() && tokens_[pos].kind != Token::MessageEnd) {
            ++pos;
        }
        ++pos;
        result.push_back(std::move(message));
    }
    return result;
}

uint32_t RecordingProtocol::writeMessageBegin_virt(const std::string& name, const TMessageType type,
                                                   const int32_t seqid) {
    // The message type goes in a and the seqid in b, which messages() reads back.
    tokens_.push_back({Token::Message, name, type, seqid});
    // Each override records first and then forwards, returning the inner protocol's byte count
    // unchanged.
    return TProtocolDecorator::writeMessageBegin_virt(name, type, seqid);
}
uint32_t RecordingProtocol::writeMessageEnd_virt() {
    tokens_.push_back({Token::MessageEnd, ""});
    return TProtocolDecorator::writeMessageEnd_virt();
}
uint32_t RecordingProtocol::writeStructBegin_virt(const char* name) {
    tokens_.push_back({Token::Struct, name});
    return TProtocolDecorator::writeStructBegin_virt(name);
}
uint32_t RecordingProtocol::writeStructEnd_virt() {
    tokens_.push_back({Token::StructEnd, ""});
    return TProtocolDecorator::writeStructEnd_virt();
}
uint32_t RecordingProtocol::writeFieldBegin_virt(const char* name, const TType type, const int16_t id) {
    tokens_.push_back({Token::Field, name, type, id});
    return TProtocolDecorator::writeFieldBegin_virt(name, type, id);
}
uint32_t RecordingProtocol::writeFieldEnd_virt() {
    tokens_.push_back({Token::FieldEnd, ""});
    return TProtocolDecorator::writeFieldEnd_virt();
}
uint32_t RecordingProtocol::writeFieldStop_virt() {
    tokens_.push_back({Token::Stop, ""});
    return TProtocolDecorator::writeFieldStop_virt();
}
uint32_t RecordingProtocol::writeMapBegin_virt(const TType keyType, const TType valueType, const uint32_t size) {
    // Key type in a, value type in b and entry count in size: describe needs the types when size
    // is 0 and the count to know how much to skip.
    tokens_.push_back({Token::Map, "", keyType, valueType, size});
    return TProtocolDecorator::writeMapBegin_virt(keyType, valueType, size);
}
uint32_t RecordingProtocol::writeMapEnd_virt() {
    tokens_.push_back({Token::MapEnd, ""});
    return TProtocolDecorator::writeMapEnd_virt();
}
uint32_t RecordingProtocol::writeListBegin_virt(const TType elementType, const uint32_t size) {
    // Lists and sets keep their element type in a and leave b at 0.
    tokens_.push_back({Token::List, "", elementType, 0, size});
    return TProtocolDecorator::writeListBegin_virt(elementType, size);
}
uint32_t RecordingProtocol::writeListEnd_virt() {
    tokens_.push_back({Token::ListEnd, ""});
    return TProtocolDecorator::writeListEnd_virt();
}
uint32_t RecordingProtocol::writeSetBegin_virt(const TType elementType, const uint32_t size) {
    tokens_.push_back({Token::Set, "", elementType, 0, size});
    return TProtocolDecorator::writeSetBegin_virt(elementType, size);
}
uint32_t RecordingProtocol::writeSetEnd_virt() {
    tokens_.push_back({Token::SetEnd, ""});
    return TProtocolDecorator::writeSetEnd_virt();
}
uint32_t RecordingProtocol::writeBool_virt(const bool value) {
    tokens_.push_back({Token::Scalar, "bool"});
    return TProtocolDecorator::writeBool_virt(value);
}
uint32_t RecordingProtocol::writeByte_virt(const int8_t value) {
    tokens_.push_back({Token::Scalar, "byte"});
    return TProtocolDecorator::writeByte_virt(value);
}
uint32_t RecordingProtocol::writeI16_virt(const int16_t value) {
    tokens_.push_back({Token::Scalar, "i16"});
    return TProtocolDecorator::writeI16_virt(value);
}
uint32_t RecordingProtocol::writeI32_virt(const int32_t value) {
    tokens_.push_back({Token::Scalar, "i32"});
    return TProtocolDecorator::writeI32_virt(value);
}
uint32_t RecordingProtocol::writeI64_virt(const int64_t value) {
    tokens_.push_back({Token::Scalar, "i64"});
    return TProtocolDecorator::writeI64_virt(value);
}
uint32_t RecordingProtocol::writeDouble_virt(const double value) {
    tokens_.push_back({Token::Scalar, "double"});
    return TProtocolDecorator::writeDouble_virt(value);
}
uint32_t RecordingProtocol::writeString_virt(const std::string& value) {
    tokens_.push_back({Token::Scalar, "string"});
    return TProtocolDecorator::writeString_virt(value);
}
uint32_t RecordingProtocol::writeBinary_virt(const std::string& value) {
    tokens_.push_back({Token::Scalar, "binary"});
    return TProtocolDecorator::writeBinary_virt(value);
}

} // namespace services_test
