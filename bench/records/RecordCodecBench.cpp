// A device's service list through the binary protocol and a memory buffer,
// beside a plain memcpy of the same number of bytes (the anchor).

#include "sdk/thrift/core/ThriftTypeUtils.h"

#include <benchmark/benchmark.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;
using namespace tidelink::service;

namespace {

// One device with a route, extended info and 20 service descriptions whose fields vary, so the
// encoding is not one repeated record.
DeviceServices deviceWithTwentyServices() {
    DeviceServices services;
    services.device.friendlyName = "Living room TV";
    services.device.uuid = "0123abcdEFGHIJKLMNOPQRSTUVWX0123";
    services.device.deviceType = DeviceType::VEVIVARAZUD_DISPLAY;
    services.device.__set_routes({{"inet", makeInetRoute("192.168.1.20", "fe80::1c2d:3e4f", 4070, 4443)}});
    services.device.__set_accountHint("hint");
    ExtendedInfo info;
    info.manufacturer = "maker";
    info.model = "display";
    info.OSMajor = "os";
    info.OSMinor = "7.1";
    info.capabilities.entries = {{"dev.audio.support", "true"}, {"dev.video.support", "true"}};
    services.device.__set_exInfo(info);
    for (int i = 0; i < 20; ++i) {
        Description description;
        description.sid = "zove.service." + std::to_string(i);
        description.friendlyName = "Service number " + std::to_string(i);
        // Odd i gets access level 0 and even 3; security is 9 on multiples of 3; version cycles 1,
        // 2, 3, 4.
        description.accessLevel = i % 2 ? 0 : 3;
        description.security = i % 3 ? 0 : 9;
        description.flags = 16;
        description.version = static_cast<int16_t>(1 + i % 4);
        description.__set_minSupportedVersion(1);
        services.services.push_back(description);
    }
    return services;
}

// Encodes into a new buffer and returns the bytes; used for the wire input and for byte counts.
std::string encoded(const DeviceServices& services) {
    auto buffer = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol protocol(buffer);
    services.write(&protocol);
    return buffer->getBufferAsString();
}

void BM_EncodeDeviceServices(benchmark::State& state) {
    const DeviceServices services = deviceWithTwentyServices();
    // Made once with 4096 bytes of room and reused by every iteration.
    auto buffer = std::make_shared<TMemoryBuffer>(4096);
    TBinaryProtocol protocol(buffer);
    for (auto _ : state) {
        // Empties the buffer so each write starts at the beginning and the buffer stops growing.
        buffer->resetBuffer();
        benchmark::DoNotOptimize(services.write(&protocol));
    }
    // The size is encoded once after the loop, outside the timed part.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoded(services).size()));
}

void BM_DecodeDeviceServices(benchmark::State& state) {
    std::string wire = encoded(deviceWithTwentyServices());
    auto buffer = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol protocol(buffer);
    for (auto _ : state) {
        // Points the buffer at the wire bytes again, so every decode starts from the first byte.
        buffer->resetBuffer(reinterpret_cast<uint8_t*>(wire.data()), static_cast<uint32_t>(wire.size()));
        // A new object each iteration, so the read does not add to a list left by the previous
        // one.
        DeviceServices services;
        benchmark::DoNotOptimize(services.read(&protocol));
        benchmark::DoNotOptimize(services);
        // Ends the message as a reply would, renewing the buffer's read budget.
        buffer->readEnd();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}

void BM_EncodeDecodeDeviceServices(benchmark::State& state) {
    const DeviceServices services = deviceWithTwentyServices();
    auto buffer = std::make_shared<TMemoryBuffer>(4096);
    TBinaryProtocol protocol(buffer);
    for (auto _ : state) {
        // Write then read in the same buffer: the read consumes exactly what was just written.
        buffer->resetBuffer();
        services.write(&protocol);
        DeviceServices copy;
        benchmark::DoNotOptimize(copy.read(&protocol));
        benchmark::DoNotOptimize(copy);
        buffer->readEnd();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoded(services).size()));
}

// Anchor: copying the encoded byte count once.
void BM_MemcpySameByteCount(benchmark::State& state) {
    // Built once before the loop; only the copy is timed.
    const std::string wire = encoded(deviceWithTwentyServices());
    std::vector<char> target(wire.size());
    for (auto _ : state) {
        std::memcpy(target.data(), wire.data(), wire.size());
        // DoNotOptimize and ClobberMemory keep the copy from being dropped as unused.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    // Reports the encoded size, so the anchor's byte count can be checked against the codec's.
    state.counters["bytes"] = static_cast<double>(wire.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}

// Four benchmarks run in the order registered; the memcpy one is the anchor.
BENCHMARK(BM_EncodeDeviceServices);
BENCHMARK(BM_DecodeDeviceServices);
BENCHMARK(BM_EncodeDecodeDeviceServices);
BENCHMARK(BM_MemcpySameByteCount);

} // namespace

BENCHMARK_MAIN();
