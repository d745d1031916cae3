#pragma once

#include "support/LogCapture.h"
#include "support/RawMessages.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace recordtest {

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

template <typename Record>
std::string encode(const Record& record) {
    return orbelletest::binaryBytes([&](apache::thrift::protocol::TProtocol& protocol) { record.write(&protocol); });
}

// Reads into an existing record, as a peer's reply would.
template <typename Record>
uint32_t decodeInto(const std::string& data, Record& record) {
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>(
        reinterpret_cast<uint8_t*>(const_cast<char*>(data.data())), static_cast<uint32_t>(data.size()));
    apache::thrift::protocol::TBinaryProtocol protocol(buffer);
    return record.read(&protocol);
}

// The shared capture, read by module tag.
class LogCapture : public orbelletest::LogCapture {
public:
    // The text after the "<time>:<level>:tideplay:<tag>:" prefix.
    std::vector<std::string> texts(const std::string& tag) const {
        std::vector<std::string> out;
        const std::string marker = ":tideplay:" + tag + ":";
        for (const std::string& line : lines()) {
            auto at = line.find(marker);
            if (at != std::string::npos) {
                out.push_back(line.substr(at + marker.size()));
            }
        }
        return out;
    }
};

} // namespace recordtest
