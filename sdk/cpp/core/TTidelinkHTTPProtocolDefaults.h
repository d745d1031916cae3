#pragma once

#include "sdk/cpp/core/HandshakeHeadReader.h"

#include <thrift/protocol/TVirtualProtocol.h>

#include <memory>
#include <string>
#include <vector>

namespace tidelink::service {

// The base of the two head protocols: every remote-procedure operation
// throws TProtocolException NOT_IMPLEMENTED with an empty message, so a
// caller that tries to run calls over a head protocol fails at once. The
// library's own defaults carry a message; peers of this stack expect none.
class TTidelinkHTTPProtocolDefaults : public apache::thrift::protocol::TProtocolDefaults {
public:
    using TType = apache::thrift::protocol::TType;
    using TMessageType = apache::thrift::protocol::TMessageType;

    uint32_t readMessageBegin(std::string&, TMessageType&, int32_t&) { notImplemented(); }
    uint32_t readMessageEnd() { notImplemented(); }
    uint32_t readStructBegin(std::string&) { notImplemented(); }
    uint32_t readStructEnd() { notImplemented(); }
    uint32_t readFieldBegin(std::string&, TType&, int16_t&) { notImplemented(); }
    uint32_t readFieldEnd() { notImplemented(); }
    uint32_t readMapBegin(TType&, TType&, uint32_t&) { notImplemented(); }
    uint32_t readMapEnd() { notImplemented(); }
    uint32_t readListBegin(TType&, uint32_t&) { notImplemented(); }
    uint32_t readListEnd() { notImplemented(); }
    uint32_t readSetBegin(TType&, uint32_t&) { notImplemented(); }
    uint32_t readSetEnd() { notImplemented(); }
    uint32_t readBool(bool&) { notImplemented(); }
    uint32_t readBool(std::vector<bool>::reference) { notImplemented(); }
    uint32_t readByte(int8_t&) { notImplemented(); }
    uint32_t readI16(int16_t&) { notImplemented(); }
    uint32_t readI32(int32_t&) { notImplemented(); }
    uint32_t readI64(int64_t&) { notImplemented(); }
    uint32_t readDouble(double&) { notImplemented(); }
    uint32_t readString(std::string&) { notImplemented(); }
    uint32_t readBinary(std::string&) { notImplemented(); }

    uint32_t writeMessageBegin(const std::string&, const TMessageType, const int32_t) { notImplemented(); }
    uint32_t writeMessageEnd() { notImplemented(); }
    uint32_t writeStructBegin(const char*) { notImplemented(); }
    uint32_t writeStructEnd() { notImplemented(); }
    uint32_t writeFieldBegin(const char*, const TType, const int16_t) { notImplemented(); }
    uint32_t writeFieldEnd() { notImplemented(); }
    uint32_t writeFieldStop() { notImplemented(); }
    uint32_t writeMapBegin(const TType, const TType, const uint32_t) { notImplemented(); }
    uint32_t writeMapEnd() { notImplemented(); }
    uint32_t writeListBegin(const TType, const uint32_t) { notImplemented(); }
    uint32_t writeListEnd() { notImplemented(); }
    uint32_t writeSetBegin(const TType, const uint32_t) { notImplemented(); }
    uint32_t writeSetEnd() { notImplemented(); }
    uint32_t writeBool(const bool) { notImplemented(); }
    uint32_t writeByte(const int8_t) { notImplemented(); }
    uint32_t writeI16(const int16_t) { notImplemented(); }
    uint32_t writeI32(const int32_t) { notImplemented(); }
    uint32_t writeI64(const int64_t) { notImplemented(); }
    uint32_t writeDouble(const double) { notImplemented(); }
    uint32_t writeString(const std::string&) { notImplemented(); }
    uint32_t writeBinary(const std::string&) { notImplemented(); }

    // Container and value types throw; T_STOP, T_VOID and the type codes
    // the binary protocol never sends answer 0 without reading.
    uint32_t skip(TType type);

protected:
    explicit TTidelinkHTTPProtocolDefaults(std::shared_ptr<apache::thrift::transport::TTransport> transport)
        : TProtocolDefaults(std::move(transport)) {}

    [[noreturn]] static void notImplemented();

    // The two heads differ only in which head the reader accepts.
    uint32_t writeHead(const std::string& head);
    uint32_t readHead(HandshakeHeadReader::Kind kind, std::string& head);
};

} // namespace tidelink::service
