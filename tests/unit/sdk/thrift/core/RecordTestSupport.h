/*
 * Helpers for record tests: encode runs a record's write through orbelletest::binaryBytes and
 * returns those bytes, and decodeInto reads bytes into an existing record through a binary
 * protocol over a memory buffer on the string, returning the record read's byte count.
 */
#pragma once

#include "support/LogCapture.h"
#include "support/RawMessages.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <memory>
#include <string>
#include <vector>

namespace recordtest {

using orbelletest::bytes;
using orbelletest::hex;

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

using orbelletest::LogCapture;

} // namespace recordtest
