#pragma once

// Memory and counting transports for the head tests.

#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TVirtualTransport.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace transporttest {

inline std::shared_ptr<apache::thrift::transport::TMemoryBuffer> memory(const std::string& bytes = {}) {
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    buffer->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    return buffer;
}

// Passes everything to a memory buffer and records the size of every read
// and write call.
class CountingTransport : public apache::thrift::transport::TVirtualTransport<CountingTransport> {
public:
    explicit CountingTransport(const std::string& bytes = {}) : inner(memory(bytes)) {}

    bool isOpen() const override { return true; }
    uint32_t read(uint8_t* buffer, uint32_t length) {
        reads.push_back(length);
        return inner->read(buffer, length);
    }
    void write(const uint8_t* buffer, uint32_t length) {
        writes.push_back(length);
        inner->write(buffer, length);
    }

    std::shared_ptr<apache::thrift::transport::TMemoryBuffer> inner;
    std::vector<uint32_t> reads;
    std::vector<uint32_t> writes;
};

} // namespace transporttest
