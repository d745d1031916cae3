#pragma once

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <functional>
#include <memory>
#include <string>

namespace orbelletest {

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
