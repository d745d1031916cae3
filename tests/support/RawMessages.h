#pragma once

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>

namespace orbelletest {

// "0b 0001 00000000" -> bytes; blanks are only for the reader.
inline std::string bytes(const std::string& hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        const int nibble = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(static_cast<char>(high * 16 + nibble));
            high = -1;
        }
    }
    return out;
}

inline std::string hex(const std::string& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The binary-protocol bytes the writer puts, so a test can feed a peer
// exactly what it chose, field by field. strictWrite=false writes the old
// message head without a version.
inline std::string binaryBytes(const std::function<void(apache::thrift::protocol::TProtocol&)>& write,
                               bool strictWrite = true) {
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    apache::thrift::protocol::TBinaryProtocol protocol(buffer, 0, 0, false, strictWrite);
    write(protocol);
    return buffer->getBufferAsString();
}

} // namespace orbelletest
