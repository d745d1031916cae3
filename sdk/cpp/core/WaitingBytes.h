#pragma once

#include <thrift/transport/TTransport.h>

#include <cstdint>
#include <vector>

namespace tidelink::service {

// The bytes a connection already holds for its reader, looked at without
// taking them off: a head reader takes exactly the bytes of its head and
// leaves what follows to the remote-procedure stream. A buffered transport
// lends its buffer, a TLS socket shows what it has decrypted, a plain socket
// what the kernel has received; any other transport shows nothing, and the
// reader goes on one byte at a time. Never waits.
class WaitingBytes {
public:
    using TTransport = apache::thrift::transport::TTransport;

    // Looks at no more than `limit` bytes.
    WaitingBytes(TTransport& transport, size_t limit);

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    // Takes the first `count` of them off the connection.
    void take(size_t count);

private:
    TTransport& transport_;
    std::vector<uint8_t> copy_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool borrowed_ = false;
};

} // namespace tidelink::service
